#include <gtkmm.h>

namespace {

class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow() {
        set_title("Lumbra");
        set_default_size(1280, 800);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    auto app = Gtk::Application::create("app.lumbra.Lumbra");
    return app->make_window_and_run<MainWindow>(argc, argv);
}
