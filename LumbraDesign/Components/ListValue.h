#pragma once

// Plain values in a list view: each value an item of a Gio::ListStore, each row a cell
// that shows its item's value. The rows are plain (neither activated nor selected) and
// their cells are handed from value to value as the list scrolls. A list view with the
// style class "plain-list" draws no list chrome around them.

#include <functional>
#include <utility>

#include <glibmm/object.h>
#include <gtkmm/listitem.h>
#include <gtkmm/signallistitemfactory.h>

namespace lumbra {

template <typename Value>
class ListValue : public Glib::Object {
public:
    static Glib::RefPtr<ListValue> create(Value value) {
        return Glib::make_refptr_for_instance(new ListValue(std::move(value)));
    }
    const Value value;

private:
    explicit ListValue(Value value) : Glib::ObjectBase(typeid(ListValue)), value(std::move(value)) {}
};

// Rows whose cells `make` makes and which show their value with `Cell::show(value)`, or
// with `Cell::show(value, position)` where the cell wants to know the row's place.
template <typename Value, typename Cell>
Glib::RefPtr<Gtk::SignalListItemFactory> listValueRows(std::function<Cell*()> make) {
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([make = std::move(make)](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*make());
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto value = std::dynamic_pointer_cast<ListValue<Value>>(item->get_item());
        auto* cell = dynamic_cast<Cell*>(item->get_child());
        if (!cell || !value) return;
        if constexpr (requires { cell->show(value->value, item->get_position()); })
            cell->show(value->value, item->get_position());
        else
            cell->show(value->value);
    });
    return factory;
}

}  // namespace lumbra
