// Page scripts run in a real script engine: node (Debian's nodejs, one of the test packages),
// with vm contexts playing a webview's frames. What a script does there is what the tests check,
// never its text.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarnwick::script_engine {

inline std::optional<std::string> node_binary() {
    for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node", "/usr/bin/nodejs"}) {
        if (::access(candidate, X_OK) == 0) return std::string(candidate);
    }
    return std::nullopt;
}

// What every program below starts with: `S`, the test's inputs; `check(ok, what)`, which
// collects failures; `frame(origin, top)`, a frame with its own window and document of the
// origin (a top frame unless top is given); `run(frame, code)`; `sealed(object, key)`;
// `settle()`, a promise that resolves once pending jobs ran. A program ends with `done()`,
// which prints "OK" or the failures.
inline constexpr std::string_view kPrelude = R"JS(
const vm = require("vm");
const failures = [];
function check(ok, what) { if (!ok) failures.push(what); }
function frame(origin, top) {
  const g = new EventTarget();
  vm.createContext(g);
  g.EventTarget = EventTarget;
  g.CustomEvent = CustomEvent;
  g.crypto = crypto;
  g.window = g;
  g.top = top || g;
  g.location = { origin: origin };
  g.document = new EventTarget();
  return g;
}
const run = (g, code) => vm.runInContext(code, g);
const sealed = (o, k) => { const d = Object.getOwnPropertyDescriptor(o, k); return !!d && !d.writable && !d.configurable && !d.enumerable; };
const settle = () => new Promise(resolve => setImmediate(resolve));
const done = () => console.log(failures.length ? failures.join("\n") : "OK");
)JS";

// Runs the program after the prelude, with S holding the inputs; returns what it printed,
// standard error included ("OK\n" when every check held).
inline std::string run(const json::Value& inputs, std::string_view program) {
    const auto node = node_binary();
    if (!node) return "no node binary to run the page scripts in: install the Debian package nodejs\n";
    char path[] = "/tmp/tarnwick-page-scripts-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return "no temporary file for the program\n";
    ::close(fd);
    {
        std::ofstream out(path);
        out << "const S = " << json::compact(inputs) << ";\n" << kPrelude << program;
    }
    const std::string command = *node + " " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r"); pipe != nullptr) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) output += buffer.data();
        ::pclose(pipe);
    }
    ::unlink(path);
    return output;
}

}  // namespace tarnwick::script_engine
