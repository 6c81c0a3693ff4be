#include "Model/FileViewer.h"

#include <giomm/appinfo.h>
#include <giomm/dbusconnection.h>
#include <giomm/file.h>

#include "Support/FolderQueue.h"
#include "Support/MainThread.h"
#include "Support/SystemLog.h"

namespace lumbra::FileViewer {

namespace {

bool openFolder(const std::string& uri) {
    try {
        return Gio::AppInfo::launch_default_for_uri(uri);
    } catch (const Glib::Error& error) {
        SystemLog::write("Lumbra: couldn't show " + uri + ": " + error.what());
        return false;
    }
}

// Shows `path`, a folder when `isFolder`, as `reveal` does.
void show(const std::filesystem::path& path, bool isFolder, std::function<void(bool shown)> done) {
    auto uri = Gio::File::create_for_path(path.string())->get_uri();
    // Without a file manager a file's folder opens, never the file itself.
    auto folder = isFolder ? uri : Gio::File::create_for_path(path.parent_path().string())->get_uri();
    Glib::RefPtr<Gio::DBus::Connection> bus;
    try {
        bus = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
    } catch (const Glib::Error&) {
        return done(openFolder(folder));
    }
    std::vector<Glib::ustring> items{uri};
    auto parameters = Glib::VariantContainerBase::create_tuple(
        {Glib::Variant<std::vector<Glib::ustring>>::create(items), Glib::Variant<Glib::ustring>::create("")});
    bus->call(
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems", parameters,
        [bus, folder, done](const Glib::RefPtr<Gio::AsyncResult>& result) {
            try {
                bus->call_finish(result);
                done(true);
            } catch (const Glib::Error&) {
                done(openFolder(folder));
            }
        },
        "org.freedesktop.FileManager1");
}

}  // namespace

void reveal(const std::filesystem::path& path, std::function<void(bool shown)> done) {
    if (!done) done = [](bool) {};
    // Whether it is a folder is asked off the main loop: a folder that doesn't answer (a
    // network mount gone away) holds back only this.
    FolderQueue::projects().post(path, [path, done = std::move(done)] {
        std::error_code ignored;
        bool isFolder = std::filesystem::is_directory(path, ignored);
        runOnMain([path, isFolder, done] { show(path, isFolder, done); });
    });
}

}  // namespace lumbra::FileViewer
