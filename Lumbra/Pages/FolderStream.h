#pragma once

#include <filesystem>

typedef struct _GInputStream GInputStream;

namespace lumbra {

class FolderQueue;

// A stream of an open file whose every read, and its close, runs in its folder's turn of
// a `FolderQueue`, off the main loop, and is answered on the asker's loop: a folder may
// hang (a network mount gone away) after the file was opened. GIO's own stream of a
// descriptor reads a file of a file system that can be polled (FUSE) on the thread that
// asks, and WebKit asks on the main loop; any other it reads on GIO's shared threads,
// which wait a tenth of a second and more for each job once ten of them hang.
class FolderStream {
public:
    // Takes over `fd`; the queue must outlive the stream.
    static GInputStream* make(int fd, std::filesystem::path folder, FolderQueue& queue);
};

}  // namespace lumbra
