#pragma once

// Whether the app's last press was a key's or the pointer's, and the ring a key leaves
// where it sends the keyboard into another window. GTK shows where the keyboard is after
// a key that moved it within a window; a key that closes a dialog (Escape, or Return on
// its button) sends the keyboard back to the window under it, where GTK shows nothing.
// Main loop only.

namespace lumbra::KeyPresses {

// Watches the presses of every window of the app, now and to come; once is enough. From
// then on, a window that becomes active after a key pressed in another of the app's
// windows shows where its keyboard is.
void watch();

// Whether the last press in any watched window was a key's rather than the pointer's.
bool lastWasKey();

}  // namespace lumbra::KeyPresses
