#include "Pages/FolderStream.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Support/FolderQueue.h"
#include "Support/MainThread.h"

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

// Bytes read, or -errno.
gssize readSome(int fd, void* buffer, gsize count) {
    gssize got;
    do {
        got = ::read(fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? -errno : got;
}

void setError(GError** error, int number) {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(number), g_strerror(number));
}

gssize readNow(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto got = readSome(self(stream)->fd, buffer, count);
    if (got < 0) setError(error, static_cast<int>(-got));
    return got < 0 ? -1 : got;
}

void readLater(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
               GAsyncReadyCallback callback, gpointer data) {
    auto* task = g_task_new(stream, cancellable, callback, data);
    auto* s = self(stream);
    // The task holds the stream, and GIO lets no close in while the read is pending.
    s->queue->post(*s->folder, [task, fd = s->fd, buffer, count] {
        auto got = readSome(fd, buffer, count);
        lumbra::runOnMain([task, got] {
            if (got < 0) {
                GError* error = nullptr;
                setError(&error, static_cast<int>(-got));
                g_task_return_error(task, error);
            } else {
                g_task_return_int(task, got);
            }
            g_object_unref(task);
        });
    });
}

gssize readFinish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean closeNow(GInputStream* stream, GCancellable*, GError**) {
    auto* s = self(stream);
    // After the reads asked for before it.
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
    stream->read_fn = readNow;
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
