/*
 * Turns name and value pairs into the argument list a UNO call takes, keeping their order and any
 * duplicate names.
 */
#pragma once

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <initializer_list>
#include <utility>

namespace patchsheet::spreadsheet {

// The named arguments of a UNO call, e.g. {{"Hidden", css::uno::Any(true)}}.
inline css::uno::Sequence<css::beans::PropertyValue>
properties(std::initializer_list<std::pair<const char*, css::uno::Any>> items)
{
    css::uno::Sequence<css::beans::PropertyValue> result(static_cast<sal_Int32>(items.size()));
    // The sequence already has items.size() elements, so one step of `out` per item never passes
    // its end.
    css::beans::PropertyValue* out = result.getArray();
    for (const auto& [name, value] : items) {
        out->Name = ::rtl::OUString::createFromAscii(name);
        out->Value = value;
        ++out;
    }
    return result;
}

} // namespace patchsheet::spreadsheet
