/*
 * Checks how loggo::qualifiedName cuts a function signature down to its qualified name. Return
 * type, parameters, trailing qualifiers and template notes go; scopes, operator names and template
 * arguments within the name stay. One case uses fixed signature texts, the other takes live ones
 * from the functions in probe through std::source_location, so a compiler that spells signatures
 * differently shows up there.
 */
#include <gtest/gtest.h>

#include <source_location>

#include "loggo/loggo.h"

namespace probe {

// current() is called in the body and therefore describes this function; as a default argument it
// would describe the caller. The same holds for the other functions in probe.
std::source_location plain(int, const char*) {
    return std::source_location::current();
}

struct Widget {
    // A constructor cannot return its location, so it leaves it in made for the case below to
    // read.
    Widget() : made(std::source_location::current()) {}
    static std::source_location statik() { return std::source_location::current(); }
    virtual std::source_location virt() const { return std::source_location::current(); }
    std::source_location operator()(int) { return std::source_location::current(); }
    std::source_location operator<<(int) { return std::source_location::current(); }
    virtual ~Widget() = default;
    std::source_location made;
};

// The signature of an instance may end in a note such as [with T = int], which must not get into
// the name.
template <class T>
std::source_location generic(T) {
    return std::source_location::current();
}

// Here the return type comes after the parameter list, not before the name.
auto trailing() -> std::source_location {
    return std::source_location::current();
}

std::source_location inLambda() {
    // The lambda is called on the spot, so the location is that of its own body, nested in
    // inLambda.
    return [](int) { return std::source_location::current(); }(1);
}

namespace {
std::source_location hidden() {
    return std::source_location::current();
}
}  // namespace

}  // namespace probe

namespace {

TEST(QualifiedName, FromSignatures) {
    // Spaces and brackets do not mark the name's edges reliably. ns::outer(int)::Local::m() has a
    // parameter list in the middle, which is dropped to give ns::outer::Local::m, and a return
    // type such as std::map<int, int> has a space and a comma inside. Operators such as <, ->, ()
    // and [] are made of the very characters that delimit elsewhere, and conversion operators keep
    // the spaces of their type. ns::operatorish merely begins like an operator. An empty signature
    // gives NIL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"void alg::vorl(const std::string&, int64_t, std::atomic<int>&, ...)", "alg::vorl"},
        {"int main(int, char**)", "main"},
        {"static void Foo::bar()", "Foo::bar"},
        {"virtual void Foo::baz() const", "Foo::baz"},
        {"void Foo::moved() &&", "Foo::moved"},
        {"Foo::Foo()", "Foo::Foo"},
        {"Foo::~Foo()", "Foo::~Foo"},
        {"auto ns::f() -> int", "ns::f"},
        {"auto ns::f() -> std::map<int, int>", "ns::f"},
        {"decltype(auto) ns::f()", "ns::f"},
        {"std::map<int, int> ns::make()", "ns::make"},
        {"const char* ns::text()", "ns::text"},
        {"void ns::f(T) [with T = int]", "ns::f"},
        {"void ns::Box<T>::put(T) [with T = std::pair<int, int>]", "ns::Box<T>::put"},
        {"void ns::f<int>(int)", "ns::f<int>"},
        {"ns::f()::<lambda(int)>", "ns::f::<lambda>"},
        {"ns::f()::<lambda(auto:11)> [with auto:11 = int]", "ns::f::<lambda>"},
        {"ns::f()::<lambda()>::<lambda(int, std::function<void(int)>)>",
         "ns::f::<lambda>::<lambda>"},
        {"void ns::{anonymous}::helper()", "ns::{anonymous}::helper"},
        {"void ns::outer(int)::Local::m()", "ns::outer::Local::m"},
        {"void (* ns::handler())(int)", "ns::handler"},
        {"void f(std::function<void(int)>)", "f"},
        {"bool ns::X::operator==(const ns::X&) const", "ns::X::operator=="},
        {"bool ns::X::operator<(const ns::X&) const", "ns::X::operator<"},
        {"bool ns::operator<(const Box<T>&, const Box<T>&) [with T = int]", "ns::operator<"},
        {"std::ostream& ns::operator<<(std::ostream&, const ns::X&)", "ns::operator<<"},
        {"void ns::X::operator<<=(int)", "ns::X::operator<<="},
        {"int ns::X::operator->*(int)", "ns::X::operator->*"},
        {"ns::X* ns::X::operator->()", "ns::X::operator->"},
        {"void ns::X::operator()(int)", "ns::X::operator()"},
        {"int& ns::X::operator[](std::size_t)", "ns::X::operator[]"},
        {"ns::X::operator bool() const", "ns::X::operator bool"},
        {"ns::X::operator const char*() const", "ns::X::operator const char*"},
        {"ns::X::operator std::vector<int>()", "ns::X::operator std::vector<int>"},
        {"static void* ns::X::operator new(std::size_t)", "ns::X::operator new"},
        {"void* operator new [](std::size_t)", "operator new []"},
        {"int operator\"\"_km(long long unsigned int)", "operator\"\"_km"},
        {"void ns::operatorish()", "ns::operatorish"},
        {"main", "main"},
        {"", "NIL"},
    };
    for (const auto& [signature, name] : cases) {
        EXPECT_EQ(loggo::qualifiedName(signature), name) << signature;
    }
}

TEST(QualifiedName, FromThisCompiler) {
    probe::Widget widget;
    // generic gets a std::string, so that its template note holds a class type instead of a plain
    // int.
    const std::vector<std::pair<std::source_location, std::string>> cases = {
        {probe::plain(1, "a"), "probe::plain"},
        {widget.made, "probe::Widget::Widget"},
        {probe::Widget::statik(), "probe::Widget::statik"},
        {widget.virt(), "probe::Widget::virt"},
        {widget(1), "probe::Widget::operator()"},
        {widget << 1, "probe::Widget::operator<<"},
        {probe::generic(std::string("x")), "probe::generic"},
        {probe::trailing(), "probe::trailing"},
        {probe::inLambda(), "probe::inLambda::<lambda>"},
        {probe::hidden(), "probe::{anonymous}::hidden"},
    };
    for (const auto& [where, name] : cases) {
        // On failure the raw signature is printed, which is what a new entry in the fixed table
        // above would need.
        EXPECT_EQ(loggo::qualifiedName(where.function_name()), name) << where.function_name();
    }
}

}  // namespace
