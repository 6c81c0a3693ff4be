#include "Shell/MainWindow.h"

namespace lumbra {

MainWindow::MainWindow() {
    set_title("Lumbra");
    set_default_size(1280, 800);
    add_css_class("lumbra-ground");
}

}  // namespace lumbra
