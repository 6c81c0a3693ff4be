#pragma once

#include <filesystem>

typedef struct _GInputStream GInputStream;

namespace lumbra {

class FolderQueue;

// A stream of an open file that GIO reads on its own threads, never on the thread that
// asks (WebKit asks on the main loop), and that is closed in its folder's turn of a
// `FolderQueue`: a folder may hang (a network mount gone away) after the file was
// opened. GIO's own stream of a descriptor reads a file of a file system that can be
// polled (FUSE) on the thread that asks. GIO's threads are a pool that grows while its
// threads wait, so a read that hangs holds one thread of it and no other file job.
class FolderStream {
public:
    // Takes over `fd`; the queue must outlive the stream.
    static GInputStream* make(int fd, std::filesystem::path folder, FolderQueue& queue);
};

}  // namespace lumbra
