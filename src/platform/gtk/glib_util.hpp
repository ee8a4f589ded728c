// Small tools for holding GLib objects from C++ without leaks, and for talking to GLib's C
// signal API without the old-style casts its macros are made of.
#pragma once

#include <gio/gio.h>
#include <glib.h>

#include <string>
#include <utility>

#include "core/thread_check.hpp"

namespace tarnwick::gtk {

// How each owned type gives its reference back. GObjects use g_object_unref; the few boxed or
// plain GLib types the backend holds say so with a specialisation.
template <class T>
struct Unref {
    static void release(T* object) { g_object_unref(object); }
};
template <>
struct Unref<GKeyFile> {
    static void release(GKeyFile* file) { g_key_file_unref(file); }
};
template <>
struct Unref<GError> {
    static void release(GError* error) { g_error_free(error); }
};
template <>
struct Unref<GVariant> {
    static void release(GVariant* value) { g_variant_unref(value); }
};
template <>
struct Unref<GBytes> {
    static void release(GBytes* bytes) { g_bytes_unref(bytes); }
};
template <>
struct Unref<gchar> {
    static void release(gchar* text) { g_free(text); }
};

// One strong reference to a GLib object, given back when the owner goes. Move-only, so a
// reference can never be released twice or forgotten on an early return.
template <class T>
class Owned {
public:
    Owned() = default;
    Owned(std::nullptr_t) {}  // NOLINT: reads like a null pointer
    // Takes over a reference the caller already holds (a "transfer full" return value).
    static Owned adopt(T* object) { return Owned(object); }
    // Adds a reference of our own; a floating reference (a fresh widget) is sunk instead.
    static Owned ref(T* object) {
        if (object != nullptr) g_object_ref_sink(object);
        return Owned(object);
    }

    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(std::exchange(other.object_, nullptr));
        return *this;
    }
    ~Owned() { reset(); }

    [[nodiscard]] T* get() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }
    // For out-parameters such as GError**: the slot must be empty.
    T** out() noexcept {
        reset();
        return &object_;
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
    void reset(T* object = nullptr) noexcept {
        T* old = std::exchange(object_, object);
        if (old != nullptr) Unref<T>::release(old);
    }

private:
    explicit Owned(T* object) : object_(object) {}
    T* object_ = nullptr;
};

using OwnedText = Owned<gchar>;
using OwnedError = Owned<GError>;

// The message of an error, or a fallback when GLib gave none.
inline std::string message_of(const OwnedError& error, const char* fallback) {
    return error && error.get()->message != nullptr ? std::string(error.get()->message) : std::string(fallback);
}

// GObject instance structs start with their parent's struct, so a pointer to a GTK type is also
// a pointer to each of its ancestors. GTK's own cast macros do the same with a C cast (and a
// runtime check we do not need where the type is known from construction).
template <class To, class From>
To* as(From* object) noexcept {
    return reinterpret_cast<To*>(object);  // NOLINT: GObject single inheritance
}

// Connects a typed C handler to a signal. GCallback is void(*)(void), the one function type
// every function pointer may be converted to and back, which is what GLib does when it calls us.
template <class Handler>
gulong connect(gpointer instance, const char* signal, Handler* handler, gpointer data,
               GConnectFlags flags = static_cast<GConnectFlags>(0)) {
    return g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data, nullptr, flags);
}

// GTK and WebKit are single-threaded: a call from another thread corrupts their state without a
// diagnostic. Every entry point that touches them checks that it runs where the default main
// context is owned (the desktop acquires it for the main thread when it is made), and stops the
// process at the wrong caller, named by its source location, instead of letting memory rot.
bool on_main_thread() noexcept;
void assert_main_thread(SourceLocation caller = SourceLocation::current()) noexcept;

}  // namespace tarnwick::gtk
