// The typed registry of shared state: one instance per type, registered once at start-up,
// looked up from any thread afterwards. Registration order is kept so start-up order is
// visible and testable; instances are destroyed in reverse order.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick {

std::string type_name(const std::type_info& info);

// A programming error: the message goes to standard error and the process aborts.
[[noreturn]] void programming_error(std::string_view message);

class Registry {
public:
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    ~Registry();

    template <class T, class... Args>
    T& manage(Args&&... args) {
        return adopt<T>(std::make_unique<T>(std::forward<Args>(args)...));
    }

    template <class T>
    T& adopt(std::unique_ptr<T> instance) {
        std::lock_guard<std::mutex> guard(mutex_);
        const std::type_index key(typeid(T));
        if (entries_.count(key) != 0) {
            programming_error("state already managed for " + type_name(typeid(T)));
        }
        T* raw = instance.get();
        entries_.emplace(key, Entry{raw, [](void* p) { delete static_cast<T*>(p); }});
        static_cast<void>(instance.release());  // the entry's deleter owns it now
        order_.push_back(key);
        return *raw;
    }

    template <class T>
    T& state() const {
        T* found = try_state<T>();
        if (found == nullptr) programming_error("state() called before manage() for " + type_name(typeid(T)));
        return *found;
    }

    template <class T>
    T* try_state() const {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = entries_.find(std::type_index(typeid(T)));
        return it == entries_.end() ? nullptr : static_cast<T*>(it->second.instance);
    }

    // Type names in registration order.
    [[nodiscard]] std::vector<std::string> order() const;

private:
    struct Entry {
        void* instance;
        void (*destroy)(void*);
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, Entry> entries_;
    std::vector<std::type_index> order_;
};

}  // namespace tarnwick
