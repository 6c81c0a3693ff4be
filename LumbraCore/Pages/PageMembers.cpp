#include "Pages/PageMembers.h"

namespace lumbra::pagemembers {

std::vector<std::string> texts(const JSONValue& object, std::string_view key) {
    const JSONValue::Array* list = object[key].array();
    if (!list) return {};
    std::vector<std::string> result;
    result.reserve(list->size());
    for (const JSONValue& entry : *list) {
        const std::string* value = entry.stringIf();
        if (!value) return {};
        result.push_back(*value);
    }
    return result;
}

}  // namespace lumbra::pagemembers

namespace lumbra {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) result += separator;
        result += parts[index];
    }
    return result;
}

}  // namespace lumbra
