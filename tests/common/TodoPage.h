#pragma once

namespace lumbra::test {

// A to-do list that keeps its items in the page's local storage, as such pages are
// written: no care taken for storage that isn't there. Each load adds an item; the title
// counts them.
inline constexpr const char* todoPage = R"(<!doctype html><title>To do</title><ul id=list></ul><script>
    const items = JSON.parse(localStorage.getItem('todo') || '[]');
    items.push('item ' + (items.length + 1));
    localStorage.setItem('todo', JSON.stringify(items));
    for (const item of items) list.append(Object.assign(document.createElement('li'), { textContent: item }));
    document.title = items.length + ' items';</script>)";

}  // namespace lumbra::test
