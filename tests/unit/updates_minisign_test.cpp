// Minisign keys and signatures, checked against signatures the real minisign tool makes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "unit/temp_dir.hpp"
#include "updates/model/minisign.hpp"

namespace tarnwick::minisign {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempDir;

// The ofstream is a temporary, so it is closed and its bytes flushed at the end of this statement,
// before any minisign run reads the file; binary mode keeps the archive's control bytes unchanged.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Views the string's bytes as unsigned bytes without copying, so the span is valid only while the
// string lives; the cases below keep their archives alive in the array for the whole loop.
std::span<const std::uint8_t> span_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Runs the minisign command line; the arguments are the test's own fixed texts.
bool run(const std::string& command) {
    // The tool's output is discarded so test logs stay quiet; std::system returns -1 when no shell
    // could be started.
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // Success needs a normal exit with status 0; a process killed by a signal or exiting nonzero
    // counts as failure.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives each test its own temporary directory holding two freshly generated key pairs, "a" and
// "b", and one archive file, so signatures made by the real tool can be fed to the readers and
// verifiers.
class MinisignTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip inside SetUp also skips the test body, so machines without the tool report
        // skipped tests instead of failures.
        if (!run("minisign -v")) GTEST_SKIP() << "the minisign command is not installed (Debian package minisign)";
        ASSERT_FALSE(temp_.path().empty());
        dir_ = temp_.path();
        // -W makes a secret key without a password, so signing below needs no prompt; the second
        // pair gives signatures whose key id differs from the verifying key.
        ASSERT_TRUE(run("minisign -G -W -p " + (dir_ / "a.pub").string() + " -s " + (dir_ / "a.key").string()));
        ASSERT_TRUE(run("minisign -G -W -p " + (dir_ / "b.pub").string() + " -s " + (dir_ / "b.key").string()));
        // The archive holds the non-text bytes 1, 2 and 3, so byte-exact handling is exercised.
        archive_ = "archive bytes \x01\x02\x03 of release 1.4.0";
        write_file(dir_ / "archive.tar.gz", archive_);
    }
    // Signs the archive with key "a" or "b"; legacy gives the "Ed" form, otherwise "ED".
    std::string sign(const std::string& key, const std::string& trusted, bool legacy = false) {
        const fs::path signature = dir_ / "archive.minisig";
        // Removing the previous signature first means a failed signing run leaves no file, rather
        // than a stale signature from an earlier case that would be read as if new.
        fs::remove(signature);
        // EXPECT rather than ASSERT because a gtest ASSERT can only be used in a function
        // returning void; the trusted comment is single-quoted for the shell so its tab characters
        // reach the tool unchanged.
        EXPECT_TRUE(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + (dir_ / (key + ".key")).string() +
                        " -m " + (dir_ / "archive.tar.gz").string() + " -x " + signature.string() + " -t '" + trusted +
                        "'"));
        return read_file(signature);
    }
    std::string public_key(const std::string& key) { return read_file(dir_ / (key + ".pub")); }

    // Constructed with the fixture, before SetUp, which checks that it produced a directory.
    TempDir temp_{"tarnwick-minisign"};
    fs::path dir_;
    std::string archive_;
};

TEST_F(MinisignTool, OnlyTheMatchingSignatureNamingTheVersionVerifies) {
    // verify_release takes the key as Base64 of the whole public-key file, the same form the
    // signature gets on the next lines.
    const std::string key = base64::encode(public_key("a"));
    const struct {
        std::string name;
        std::string key;
        std::string trusted;
        bool legacy;
        std::string archive;
        std::string version;
        bool verifies;
    } cases[] = {
        {"valid, prehashed", "a", "timestamp:1700000000\tversion:1.4.0", false, archive_, "1.4.0", true},
        {"valid, legacy", "a", "version:1.4.0\tfile:archive.tar.gz", true, archive_, "1.4.0", true},
        {"tampered byte", "a", "timestamp:1\tversion:1.4.0", false, archive_.substr(0, 3) + "X" + archive_.substr(4),
         "1.4.0", false},
        {"wrong key id", "b", "timestamp:1\tversion:1.4.0", false, archive_, "1.4.0", false},
        {"no version in trusted comment", "a", "timestamp:1\tfile:archive.tar.gz", false, archive_, "1.4.0", false},
        {"version of another release", "a", "timestamp:1\tversion:1.3.9", false, archive_, "1.4.0", false},
        {"version as a prefix only", "a", "timestamp:1\tversion:1.4.0-rc.1", false, archive_, "1.4.0", false},
        {"two version fields", "a", "version:1.4.0\tversion:1.3.9", false, archive_, "1.4.0", false},
    };
    for (const auto& c : cases) {
        // Each case signs the unaltered file on disk; in the tampered case only the bytes handed
        // to verification differ, "archive" becoming "arcXive" by replacing index 3.
        const std::string signature = base64::encode(sign(c.key, c.trusted, c.legacy));
        // The version must appear as its own exact field: "1.4.0-rc.1" does not name "1.4.0", and
        // two version fields are refused even when one of them matches.
        const auto verified = verify_release(key, signature, span_of(c.archive), c.version);
        // The verifier's error text is printed only when verification failed, to show why a case
        // that should pass did not.
        EXPECT_EQ(verified.has_value(), c.verifies) << c.name << ": " << (verified ? "" : verified.error());
    }
}

TEST_F(MinisignTool, ReadersRoundTripTheToolsFiles) {
    const std::string pub = public_key("a");
    auto key = read_public_key(pub);
    ASSERT_TRUE(key) << key.error();
    // The writer must reproduce the tool's file byte for byte, comments and line endings included.
    EXPECT_EQ(write_public_key(*key), pub);
    const std::string file = sign("a", "version:1.4.0");
    auto signature = read_signature(file);
    ASSERT_TRUE(signature) << signature.error();
    // Without -l the tool makes the "ED" form, which the reader maps to Algorithm::Prehashed.
    EXPECT_EQ(signature->algorithm, Algorithm::Prehashed);
    EXPECT_EQ(signature->trusted_comment, "version:1.4.0");
    EXPECT_EQ(write_signature(*signature), file);
    EXPECT_TRUE(verify(*key, *signature, span_of(archive_)));

    // The trusted comment is covered by the global signature; the untrusted one is not.
    Signature changed = *signature;
    // Changing the trusted comment must break verification even though the archive and signature
    // bytes are untouched.
    changed.trusted_comment = "version:9.9.9";
    EXPECT_FALSE(verify(*key, changed, span_of(archive_)));
    changed = *signature;
    changed.untrusted_comment = "anything";
    EXPECT_TRUE(verify(*key, changed, span_of(archive_)));
    changed = *signature;
    // Switching the algorithm changes what the signature is checked over, so a prehashed signature
    // must not pass as a legacy one.
    changed.algorithm = Algorithm::Legacy;
    EXPECT_FALSE(verify(*key, changed, span_of(archive_)));
}

TEST(Minisign, MalformedFilesAreRefused) {
    // Synthetic fields of the sizes the readers need: a key is "Ed" plus 40 bytes (8 key id, 32
    // key), a signature "ED" plus 72 bytes (8 key id, 64 signature), the global signature 64
    // bytes; only parsing is checked, so the contents are not real keys.
    const std::string key_line = base64::encode(std::string("Ed") + std::string(40, 'k'));
    const std::string sig_line = base64::encode(std::string("ED") + std::string(72, 's'));
    const std::string global = base64::encode(std::string(64, 'g'));
    // The last line may end with "\n" or not, and "\r\n" after the comment line is accepted too.
    EXPECT_TRUE(read_public_key("untrusted comment: c\n" + key_line + "\n"));
    EXPECT_TRUE(read_public_key("untrusted comment: c\r\n" + key_line));
    // Refused, in order: empty text, no comment line, a wrong comment prefix, an extra blank line,
    // text after the key, the "ED" tag on a key, a key one byte short, Base64 missing its last
    // character, a leading space, and a comment one byte over kMaxCommentBytes.
    const std::string bad_keys[] = {
        "",
        key_line,
        "comment: c\n" + key_line,
        "untrusted comment: c\n" + key_line + "\n\n",
        "untrusted comment: c\n" + key_line + "\nmore",
        "untrusted comment: c\n" + base64::encode(std::string("ED") + std::string(40, 'k')),
        "untrusted comment: c\n" + base64::encode(std::string("Ed") + std::string(39, 'k')),
        "untrusted comment: c\n" + key_line.substr(0, key_line.size() - 1),
        "untrusted comment: c\n " + key_line,
        "untrusted comment: " + std::string(kMaxCommentBytes + 1, 'c') + "\n" + key_line,
    };
    for (const auto& text : bad_keys) EXPECT_FALSE(read_public_key(text)) << text;

    // The four lines of a signature file: untrusted comment, signature, trusted comment and global
    // signature.
    const std::string good = "untrusted comment: u\n" + sig_line + "\ntrusted comment: t\n" + global + "\n";
    EXPECT_TRUE(read_signature(good));
    // Refused: a missing global signature, a wrong trusted-comment prefix, the unknown tag "Ex", a
    // global signature one byte short, and a line after the file's end.
    const std::string bad_signatures[] = {
        "untrusted comment: u\n" + sig_line + "\ntrusted comment: t\n",
        "untrusted comment: u\n" + sig_line + "\ncomment: t\n" + global,
        "untrusted comment: u\n" + base64::encode(std::string("Ex") + std::string(72, 's')) + "\ntrusted comment: t\n" +
            global,
        "untrusted comment: u\n" + sig_line + "\ntrusted comment: t\n" + base64::encode(std::string(63, 'g')),
        good + "extra\n",
    };
    for (const auto& text : bad_signatures) EXPECT_FALSE(read_signature(text)) << text;
}

TEST(Minisign, VersionFieldTable) {
    // A trusted comment names a version only through a tab-separated field reading exactly
    // "version:" and the wanted text; a trailing space, a space after the colon, a space as
    // separator and a capital letter all fail.
    EXPECT_TRUE(names_version("timestamp:1\tfile:a\tversion:2.0.0", "2.0.0"));
    EXPECT_TRUE(names_version("version:2.0.0", "2.0.0"));
    EXPECT_FALSE(names_version("version:2.0.0 ", "2.0.0"));
    EXPECT_FALSE(names_version("version: 2.0.0", "2.0.0"));
    EXPECT_FALSE(names_version("timestamp:1 version:2.0.0", "2.0.0"));
    EXPECT_FALSE(names_version("Version:2.0.0", "2.0.0"));
    // An empty field does not match an empty wanted version.
    EXPECT_FALSE(names_version("version:", ""));
}

TEST(Base64, OnlyCanonicalPaddedTextDecodes) {
    EXPECT_EQ(base64::decode("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(base64::decode(""), std::vector<std::uint8_t>{});
    // Refused: missing padding, leftover bits set ("aGl=": for two output bytes the last
    // character's low two bits must be zero, as in "aGk="), surplus padding, a space, a newline,
    // the URL-safe alphabet, padding with too few data characters, and padding followed by more
    // text.
    for (const char* text : {"aGk", "aGl=", "aGk==", "aG k=", "aGk=\n", "aGk-", "a===", "====", "aGk=aGk="}) {
        EXPECT_FALSE(base64::decode(text)) << text;
    }
}

}  // namespace
}  // namespace tarnwick::minisign
