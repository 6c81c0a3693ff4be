#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "Chat/CanvasBoard.h"

namespace lumbra {

// One open canvas of a toolbox: its name and the boards in its folder.
class CanvasSession {
public:
    CanvasSession(std::string name, std::filesystem::path folder);
    CanvasSession(const CanvasSession&) = delete;
    CanvasSession& operator=(const CanvasSession&) = delete;

    const std::string& name() const { return name_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The boards on disk now, in file browser order.
    std::vector<CanvasBoard> boards() const;

private:
    std::string name_;
    std::filesystem::path folder_;
};

}  // namespace lumbra
