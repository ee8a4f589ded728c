#include "updates/updates_trust.hpp"

#include "foundation/config.hpp"
#include "platform/update_values.hpp"

namespace tarnwick::updates {
namespace {

ChannelTrust unapproved(std::string identifier) {
    return ChannelTrust{std::move(identifier), false, std::nullopt, std::nullopt, {}};
}

}  // namespace

std::string update_host() {
    return config::kDevUpdateHost.empty() ? std::string(kUpdateHost) : std::string(config::kDevUpdateHost);
}

std::string compiled_trust_document() {
    const std::string base(config::kIdentifierBase);
    const std::string origin = "https://" + update_host();
    TrustFile file;
    file.schema_version = 1;
    file.channels.local = unapproved(base + ".local");
    file.channels.qa = unapproved(base + ".qa");
    file.channels.stable = unapproved(base);
    file.channels.pilot = unapproved(base + ".pilot");
    // An empty compiled key stays in the document as it is: validation refuses it like any
    // other unusable key, so a build without a key never updates but still says why.
    ChannelTrust& own = file.channels.pilot;
    own.identity_approved = true;
    own.feed_url = origin + platform::linux_update_values().feed_path;
    own.public_key = std::string(config::kUpdatePublicKey);
    own.artifact_origins = {origin};
    return write_trust_file(file);
}

Result<ValidatedTrust> compiled_trust() {
    return validate_trust(compiled_trust_document(), config::kIdentifierBase, config::kChannel);
}

bool configured() { return compiled_trust().has_value(); }

}  // namespace tarnwick::updates
