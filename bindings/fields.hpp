// One field table per record. A record's binding lists its fields once, as
// (name, member, docstring), and everything else follows from that list:
//
//   * the properties, registered in table order by the field's kind: a plain
//     value (def_rw / def_ro), a list of records (a new list of copies on every
//     read), an optional sub-record (None, or a view that co-owns the stored
//     record); read-write for input records, read-only for results;
//   * pickling: __getstate__ gives (STATE_VERSION, field, field, ...) and
//     __setstate__ rebuilds the record from such a tuple;
//   * the schema, the private class attribute `_schema`: one (name, kind,
//     optional) tuple per field, where kind is "float", "int", "bool", "str",
//     ("enum", type name), ("record", type name) or ("list", kind). The
//     Python package reads its dict conversion from it.
//
// Records that keep private data and validate on construction (RegulatoryConfig,
// DieselFleet, VentilationGovernor) list accessors instead of members; their
// state is loaded back through the validating constructor, never around it.
//
// __setstate__ first builds the record in a local object and only then moves it
// into the (uninitialised) instance, so a malformed state leaves nothing half
// built. nanobind treats a __setstate__ whose first argument is the bound type
// like an __init__: it runs only on a fresh instance (pickle's __new__), and a
// live record refuses it. Result types keep having no constructor.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "bindings.hpp"

namespace tirova::py {

/// Layout version written first in every record state. A state of any version
/// up to this one must keep loading: when a record gains a field, raise this
/// number and mark the new field `.since(n)` (older states leave it at its
/// default); never reorder or remove fields.
constexpr int STATE_VERSION = 3;

// ---------------------------------------------------------------------------
// Field descriptors
// ---------------------------------------------------------------------------

/// A data member of a plain record: a property, a state item, a schema entry.
template <class T, class M>
struct Field {
    const char* name;
    M T::*member;
    const char* doc;
    int first_version = 1;  ///< the layout version that introduced the field

    constexpr Field since(int version) const {
        Field f = *this;
        f.first_version = version;
        return f;
    }
};

/// A read-only accessor of a validated record: a property (unless `doc` is null),
/// a state item and a schema entry; the state is loaded through the constructor.
template <class T, class Get>
struct Accessor {
    using value_type = std::decay_t<std::invoke_result_t<const Get&, const T&>>;
    const char* name;
    Get get;
    const char* doc;
};

template <class T, class M>
constexpr Field<T, M> field(const char* name, M T::*member, const char* doc) {
    return {name, member, doc};
}

template <class T, class R>
Accessor<T, R (T::*)() const> getter(const char* name, R (T::*get)() const, const char* doc) {
    return {name, get, doc};
}

template <class T, class R>
Accessor<T, R (T::*)() const noexcept> getter(const char* name, R (T::*get)() const noexcept,
                                              const char* doc) {
    return {name, get, doc};
}

/// State item (and schema entry) with no property of its own.
template <class T, class Get>
Accessor<T, Get> state_item(const char* name, Get get) {
    return {name, get, nullptr};
}

/// The field table of one record, in interface order.
template <class... F>
struct Fields {
    std::tuple<F...> items;
};

template <class... F>
Fields<F...> fields(F... items) {
    return {std::tuple<F...>(std::move(items)...)};
}

/// The record's validating constructor, as the loader of its accessor values.
template <class T>
inline constexpr auto construct = [](auto&&... values) {
    return T(std::forward<decltype(values)>(values)...);
};

namespace fields_detail {

template <class X>
struct is_vector : std::false_type {};
template <class X, class A>
struct is_vector<std::vector<X, A>> : std::true_type {};

template <class X>
struct optional_of {
    using type = void;
};
template <class X>
struct optional_of<std::optional<X>> {
    using type = X;
};
template <class X>
struct optional_of<OptionalRecord<X>> {
    using type = X;
};

template <class X>
struct is_optional_record : std::false_type {};
template <class X>
struct is_optional_record<OptionalRecord<X>> : std::true_type {};

/// A bound record type (as opposed to a number, text, enumeration or container).
template <class X>
constexpr bool is_record_v = std::is_class_v<X> && !std::is_same_v<X, std::string> &&
                             !is_vector<X>::value &&
                             std::is_void_v<typename optional_of<X>::type>;

template <class X>
struct is_record_list : std::false_type {};
template <class X, class A>
struct is_record_list<std::vector<X, A>> : std::bool_constant<is_record_v<X>> {};

// ---- schema ----

template <class X>
nb::object registered_name() {
    nb::handle type = nb::type<X>();
    if (!type.is_valid()) {
        throw std::logic_error(std::string("[Tirova] field table: type not registered yet: ") +
                               typeid(X).name());
    }
    return type.attr("__name__");
}

template <class X>
nb::object kind_of() {
    if constexpr (std::is_same_v<X, bool>) {
        return nb::str("bool");
    } else if constexpr (std::is_integral_v<X>) {
        return nb::str("int");
    } else if constexpr (std::is_floating_point_v<X>) {
        return nb::str("float");
    } else if constexpr (std::is_same_v<X, std::string>) {
        return nb::str("str");
    } else if constexpr (is_vector<X>::value) {
        return nb::make_tuple("list", kind_of<typename X::value_type>());
    } else if constexpr (std::is_enum_v<X>) {
        return nb::make_tuple("enum", registered_name<X>());
    } else {
        static_assert(is_record_v<X>, "field type without a schema kind");
        return nb::make_tuple("record", registered_name<X>());
    }
}

template <class X>
nb::tuple schema_entry(const char* name) {
    using Inner = typename optional_of<X>::type;
    if constexpr (std::is_void_v<Inner>) {
        return nb::make_tuple(name, kind_of<X>(), false);
    } else {
        return nb::make_tuple(name, kind_of<Inner>(), true);
    }
}

template <class T, class M>
nb::tuple schema_entry(const Field<T, M>& f) {
    return schema_entry<M>(f.name);
}

template <class T, class Get>
nb::tuple schema_entry(const Accessor<T, Get>& f) {
    return schema_entry<typename Accessor<T, Get>::value_type>(f.name);
}

// ---- one value to and from its state item ----

template <class X>
nb::object to_state(const X& value) {
    return nb::cast(value, nb::rv_policy::copy);
}

template <class X>
nb::object to_state(const OptionalRecord<X>& value) {
    if (!value) return nb::none();
    return nb::cast(*value, nb::rv_policy::copy);
}

template <class X>
X from_state(nb::handle item) {
    if constexpr (is_optional_record<X>::value) {
        if (item.is_none()) return X{};
        return X(nb::cast<typename optional_of<X>::type>(item));
    } else {
        return nb::cast<X>(item);
    }
}

// Every failure to rebuild a record from its state names the type.
[[noreturn]] inline void bad_state(const std::string& type_name, const std::string& detail) {
    throw nb::type_error((type_name + ".__setstate__(): invalid state: " + detail).c_str());
}

/// The layout version of a state (its first item), checked before anything else:
/// a state from an unknown layout is a ValueError naming what it found.
inline int state_version(const std::string& type_name, const nb::tuple& state) {
    if (state.size() == 0) bad_state(type_name, "empty tuple, expected the layout version first");
    nb::handle first = state[0];
    if (nb::isinstance<nb::int_>(first) && !nb::isinstance<nb::bool_>(first)) {
        for (int version = 1; version <= STATE_VERSION; ++version) {
            if (first.equal(nb::int_(version))) return version;
        }
    }
    const std::string known =
        STATE_VERSION == 1 ? "1" : "1 to " + std::to_string(STATE_VERSION);
    throw nb::value_error((type_name + ".__setstate__(): invalid state: unknown layout version " +
                           nb::cast<std::string>(nb::repr(first)) + " (known: " + known + ")")
                              .c_str());
}

inline void check_size(const std::string& type_name, const nb::tuple& state, std::size_t expected) {
    if (state.size() != expected) {
        bad_state(type_name, "expected a tuple of " + std::to_string(expected) +
                                 " items, got " + std::to_string(state.size()));
    }
}

template <class X>
X read_item(const std::string& type_name, const nb::tuple& state, std::size_t index) {
    try {
        return from_state<X>(state[index]);
    } catch (const nb::cast_error&) {
        bad_state(type_name, "item " + std::to_string(index) + " has the wrong type");
    }
}

template <class T>
std::string class_name(nb::class_<T>& cls) {
    return nb::cast<std::string>(cls.attr("__name__"));
}

/// One field of a plain record from the next state item; a field newer than the
/// state's layout keeps its default.
template <class T, class M>
void read_field(T& record, const Field<T, M>& f, const std::string& type_name, int version,
                const nb::tuple& state, std::size_t& index) {
    if (f.first_version > version) return;
    record.*f.member = read_item<M>(type_name, state, index++);
}

// ---- properties by kind ----

template <class T, class M>
void def_input_property(nb::class_<T>& cls, const Field<T, M>& f) {
    auto member = f.member;
    if constexpr (is_optional_record<M>::value) {
        // None, or a view that co-owns the stored record: writing through it
        // changes the parent, and resetting the field later cannot leave it
        // dangling. Writing copies the record in; None empties the field.
        using X = typename optional_of<M>::type;
        cls.def_prop_rw(
            f.name,
            [member](const T& self) -> std::shared_ptr<X> { return (self.*member).shared(); },
            [member](T& self, std::optional<X> value) {
                if (value) {
                    self.*member = *value;
                } else {
                    (self.*member).reset();
                }
            },
            nb::for_setter(nb::arg("value").none()), f.doc);
    } else if constexpr (is_record_list<M>::value) {
        // A new list of copies on every read (no element view can dangle after
        // the list is reassigned); a write replaces the list.
        cls.def_prop_rw(
            f.name, [member](const T& self) { return self.*member; },
            [member](T& self, M value) { self.*member = std::move(value); },
            nb::for_getter(nb::rv_policy::move), f.doc);
    } else {
        cls.def_rw(f.name, member, f.doc);
    }
}

template <class T, class M>
void def_result_property(nb::class_<T>& cls, const Field<T, M>& f) {
    auto member = f.member;
    if constexpr (is_optional_record<M>::value) {
        // None, or an object that co-owns the stored record.
        using X = typename optional_of<M>::type;
        cls.def_prop_ro(
            f.name,
            [member](const T& self) -> std::shared_ptr<X> { return (self.*member).shared(); },
            f.doc);
    } else if constexpr (is_record_list<M>::value) {
        cls.def_prop_ro(
            f.name, [member](const T& self) { return self.*member; }, nb::rv_policy::move,
            f.doc);
    } else {
        cls.def_ro(f.name, member, f.doc);
    }
}

template <class T, class Get>
void def_accessor_property(nb::class_<T>& cls, const Accessor<T, Get>& f) {
    if (f.doc != nullptr) cls.def_prop_ro(f.name, f.get, f.doc);
}

// ---- state and schema of a whole table ----

template <class T, class... F>
void def_schema(nb::class_<T>& cls, const Fields<F...>& table) {
    std::apply(
        [&](const auto&... f) {
            cls.attr("_schema") = nb::make_tuple(schema_entry(f)...);
        },
        table.items);
    cls.attr("_state_version") = STATE_VERSION;
}

/// Plain record: fields read into a default record; fields newer than the
/// state's layout keep their defaults.
template <class T, class... M>
void def_plain_state(nb::class_<T>& cls, const Fields<Field<T, M>...>& table) {
    std::string type_name = class_name(cls);
    cls.def("__getstate__", [table](const T& self) {
        return std::apply(
            [&](const auto&... f) {
                return nb::make_tuple(STATE_VERSION, to_state(self.*f.member)...);
            },
            table.items);
    });
    cls.def("__setstate__", [table, type_name](T& self, const nb::tuple& state) {
        const int version = state_version(type_name, state);
        std::size_t expected = 1;  // the version, then the fields it already had
        std::apply(
            [&](const auto&... f) { ((expected += f.first_version <= version ? 1 : 0), ...); },
            table.items);
        check_size(type_name, state, expected);
        T value{};
        std::size_t index = 1;
        std::apply(
            [&](const auto&... f) {
                (read_field(value, f, type_name, version, state, index), ...);
            },
            table.items);
        new (&self) T(std::move(value));
    });
}

/// Validated record: the accessor values, in table order, go through `make`.
template <class T, class Make, class... G>
void def_validated_state(nb::class_<T>& cls, Make make, const Fields<Accessor<T, G>...>& table) {
    std::string type_name = class_name(cls);
    cls.def("__getstate__", [table](const T& self) {
        return std::apply(
            [&](const auto&... f) {
                return nb::make_tuple(STATE_VERSION, to_state(std::invoke(f.get, self))...);
            },
            table.items);
    });
    cls.def("__setstate__", [table, make, type_name](T& self, const nb::tuple& state) {
        state_version(type_name, state);
        check_size(type_name, state, 1 + sizeof...(G));
        auto values = [&]<std::size_t... I>(std::index_sequence<I...>) {
            // Braced initialisation reads the items in order.
            return std::tuple<typename Accessor<T, G>::value_type...>{
                read_item<typename Accessor<T, G>::value_type>(type_name, state, I + 1)...};
        }(std::index_sequence_for<G...>{});
        T value = std::apply(make, std::move(values));
        new (&self) T(std::move(value));
    });
}

}  // namespace fields_detail

// ---------------------------------------------------------------------------
// Binding a record from its table
// ---------------------------------------------------------------------------
// `then...` are callables taking the class, run after the properties and before
// the pickling methods (a __repr__, a derived property, a method), so that the
// class keeps its member order.

/// Input record: read-write properties.
template <class T, class... M, class... Then>
void bind_input(nb::class_<T>& cls, const Fields<Field<T, M>...>& table, Then&&... then) {
    std::apply([&](const auto&... f) { (fields_detail::def_input_property(cls, f), ...); },
               table.items);
    (then(cls), ...);
    fields_detail::def_plain_state(cls, table);
    fields_detail::def_schema(cls, table);
}

/// Result record: read-only properties (results have no constructor).
template <class T, class... M, class... Then>
void bind_result(nb::class_<T>& cls, const Fields<Field<T, M>...>& table, Then&&... then) {
    std::apply([&](const auto&... f) { (fields_detail::def_result_property(cls, f), ...); },
               table.items);
    (then(cls), ...);
    fields_detail::def_plain_state(cls, table);
    fields_detail::def_schema(cls, table);
}

/// Record with private data and a validating constructor: read-only accessor
/// properties; its state is rebuilt by `make(values...)`.
template <class T, class Make, class... G, class... Then>
void bind_validated(nb::class_<T>& cls, Make make, const Fields<Accessor<T, G>...>& table,
                    Then&&... then) {
    std::apply([&](const auto&... f) { (fields_detail::def_accessor_property(cls, f), ...); },
               table.items);
    (then(cls), ...);
    fields_detail::def_validated_state(cls, std::move(make), table);
    fields_detail::def_schema(cls, table);
}

}  // namespace tirova::py
