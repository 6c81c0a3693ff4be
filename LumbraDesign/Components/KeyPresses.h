#pragma once

// Whether the app's last press was a key's or the pointer's, and the ring a key leaves
// wherever it hands the keyboard on. GTK shows where the keyboard is after a key that
// moved it before the key came up (Tab, an arrow). A key whose work moves the keyboard
// otherwise leaves it unshown: a menu item that closes its menu, a tab that replaces the
// control that had the keyboard, a dialog that closes and gives the keyboard back to
// the window under it. Main loop only.

namespace lumbra::KeyPresses {

// The app's last press, in any of its windows.
enum class Press { none, key, pointer };

// How the keyboard came to a control of a window.
enum class Arrival {
    moved,      // the window's keyboard went to another of its controls
    activated,  // the window became the active one, its keyboard where it was
};

// Whether the window shows its ring as the keyboard comes: after a key, wherever its
// work sent the keyboard; but a window made active shows it only after a key pressed in
// another of the app's windows (a dialog that closed), not when the desktop brings it
// back after a key of its own. After a click, or before any press, the window shows
// what GTK shows.
bool showsRing(Press last, bool lastInThisWindow, Arrival arrival);

// Watches the presses and the keyboard of every window of the app, now and to come; once
// is enough. From then on a window shows its ring as `showsRing` says, and a dialog that
// had the keyboard gives it back to the window under it as it goes, with or without a
// window manager to do so.
void watch();

// Whether the last press in any watched window was a key's rather than the pointer's.
bool lastWasKey();

}  // namespace lumbra::KeyPresses
