#include "Pages/FolderStream.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Support/FolderQueue.h"

struct LumbraFolderStream {
    GInputStream parent;
    int fd;
    std::filesystem::path* folder;
    lumbra::FolderQueue* queue;
};

struct LumbraFolderStreamClass {
    GInputStreamClass parent;
};

G_DEFINE_TYPE(LumbraFolderStream, lumbra_folder_stream, G_TYPE_INPUT_STREAM)

namespace {

LumbraFolderStream* self(gpointer stream) {
    return G_TYPE_CHECK_INSTANCE_CAST(stream, lumbra_folder_stream_get_type(), LumbraFolderStream);
}

// Bytes read, or -1 with `error` set.
gssize readNow(int fd, void* buffer, gsize count, GError** error) {
    gssize got;
    do {
        got = ::read(fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        int number = errno;
        g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(number), g_strerror(number));
    }
    return got;
}

gssize read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    return readNow(self(stream)->fd, buffer, count, error);
}

void readLater(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
               GAsyncReadyCallback callback, gpointer data) {
    auto* task = g_task_new(stream, cancellable, callback, data);
    g_task_set_priority(task, priority);
    auto* s = self(stream);
    // The task holds the stream, and GIO lets no close in while the read is pending. Its
    // answer goes back to the asker's loop, at the read's priority, as GIO's own do.
    s->queue->post(*s->folder, [task, fd = s->fd, buffer, count] {
        GError* error = nullptr;
        auto got = readNow(fd, buffer, count, &error);
        if (got < 0)
            g_task_return_error(task, error);
        else
            g_task_return_int(task, got);
        g_object_unref(task);
    });
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean closeNow(GInputStream* stream, GCancellable*, GError**) {
    auto* s = self(stream);
    // After the reads asked for before it, and off the asker's thread: closing a file of a
    // mount may wait on its server.
    s->queue->post(*s->folder, [fd = std::exchange(s->fd, -1)] {
        if (fd >= 0) ::close(fd);
    });
    return TRUE;
}

}  // namespace

static void lumbra_folder_stream_init(LumbraFolderStream* stream) {
    stream->fd = -1;
    stream->folder = nullptr;
    stream->queue = nullptr;
}

// GIO closes a stream dropped unclosed before it is finalized.
static void lumbra_folder_stream_finalize(GObject* object) {
    delete self(object)->folder;
    G_OBJECT_CLASS(lumbra_folder_stream_parent_class)->finalize(object);
}

static void lumbra_folder_stream_class_init(LumbraFolderStreamClass* type) {
    G_OBJECT_CLASS(type)->finalize = lumbra_folder_stream_finalize;
    auto* stream = G_INPUT_STREAM_CLASS(type);
    stream->read_fn = read;
    stream->read_async = readLater;
    stream->read_finish = readFinish;
    stream->close_fn = closeNow;
}

namespace lumbra {

GInputStream* FolderStream::make(int fd, std::filesystem::path folder, FolderQueue& queue) {
    auto* stream = self(g_object_new(lumbra_folder_stream_get_type(), nullptr));
    stream->fd = fd;
    stream->folder = new std::filesystem::path(std::move(folder));
    stream->queue = &queue;
    return G_INPUT_STREAM(stream);
}

}  // namespace lumbra
