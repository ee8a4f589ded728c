// URLs as browsers read them.
//
// parse() follows the WHATWG URL Standard's basic URL parser, so the shell judges a URL exactly
// as the web view that will load it does: the same host after IDNA mapping and IPv4 rewriting,
// the same path after dot-segment removal, the same percent-encoding. Two readings of one URL
// that disagree are how origin checks get bypassed, hence no shortcuts here.
//
// Input is UTF-8; bytes that are not valid UTF-8 read as U+FFFD, as a browser decodes them.
// Nothing is truncated: a long URL parses in full and the caller decides what is too long.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/idna.hpp"
#include "core/result.hpp"

namespace tarnwick::url {

enum class HostKind {
    none,    // no host at all ("mailto:x", "sc:/p")
    empty,   // a host that is the empty string ("file:///p", "sc:///p")
    domain,  // an ASCII domain after IDNA mapping (special schemes)
    ipv4,
    ipv6,
    opaque,  // a percent-encoded host of a non-special scheme
};

// Where a URL's content comes from, for same-origin decisions.
class Origin {
public:
    // A fresh opaque origin: equal to itself and its copies, never to any other origin.
    static Origin opaque();
    static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

    [[nodiscard]] bool is_opaque() const noexcept { return opaque_id_ != 0; }
    [[nodiscard]] const std::string& scheme() const noexcept { return scheme_; }
    [[nodiscard]] const std::string& host() const noexcept { return host_; }  // serialised
    [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return port_; }

    // "https://example.com:8443", or "null" for an opaque origin.
    [[nodiscard]] std::string serialize() const;

    // Same origin: tuples compare by scheme, host and port; an opaque origin only by identity.
    friend bool operator==(const Origin& a, const Origin& b) noexcept;

private:
    Origin() = default;

    std::uint64_t opaque_id_ = 0;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
};

class Url {
public:
    // The whole serialisation ("https://example.com/a?b#c").
    [[nodiscard]] const std::string& href() const noexcept { return href_; }
    // "https:".
    [[nodiscard]] std::string protocol() const { return scheme_ + ':'; }
    // "https", always ASCII lower case.
    [[nodiscard]] const std::string& scheme() const noexcept { return scheme_; }
    [[nodiscard]] const std::string& username() const noexcept { return username_; }
    [[nodiscard]] const std::string& password() const noexcept { return password_; }
    // Host and port ("example.com:8443"); "" when there is no host.
    [[nodiscard]] std::string host() const;
    // Host alone, IPv6 in brackets; "" when there is no host.
    [[nodiscard]] const std::string& hostname() const noexcept { return host_; }
    // The port as text; "" when absent or the scheme's default (which is never kept).
    [[nodiscard]] std::string port() const;
    [[nodiscard]] std::optional<std::uint16_t> port_number() const noexcept { return port_; }
    [[nodiscard]] std::string pathname() const;
    // "" or "?query" (an empty query also reads "").
    [[nodiscard]] std::string search() const;
    // "" or "#fragment" (an empty fragment also reads "").
    [[nodiscard]] std::string hash() const;

    [[nodiscard]] HostKind host_kind() const noexcept { return host_kind_; }
    [[nodiscard]] bool is_special() const noexcept;
    [[nodiscard]] bool has_credentials() const noexcept { return !username_.empty() || !password_.empty(); }
    // "mailto:x", "data:,x", "about:blank": a path that is one opaque string, not segments.
    [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_; }

    // A fresh value each call for URLs whose origin is opaque.
    [[nodiscard]] Origin origin() const;

    friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

private:
    friend class Parser;

    Url() = default;  // every Url comes out of parse()
    void serialize();

    std::string scheme_;
    std::string username_;
    std::string password_;
    HostKind host_kind_ = HostKind::none;
    std::string host_;  // serialised host
    std::optional<std::uint16_t> port_;
    bool opaque_path_ = false;
    std::vector<std::string> path_;  // the segments, or the opaque path as the only item
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string href_;
};

// Parses input on its own, or relative to base when given.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace tarnwick::url
