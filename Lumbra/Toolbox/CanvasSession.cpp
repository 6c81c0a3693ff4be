#include "Toolbox/CanvasSession.h"

#include "Chat/CanvasFiles.h"

namespace lumbra {

CanvasSession::CanvasSession(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

std::vector<CanvasBoard> CanvasSession::boards() const { return CanvasFiles::scan(folder_); }

}  // namespace lumbra
