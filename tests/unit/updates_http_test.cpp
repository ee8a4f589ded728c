// The libcurl client against a local HTTPS server whose certificate the test pins: HTTPS only,
// redirects returned rather than followed, the stall timeout and the per-chunk guard.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/net/curl_http.hpp"
#include "unit/temp_dir.hpp"

namespace tarnwick::platform::net {
namespace {

namespace fs = std::filesystem;
using testing_files::read_file;
using testing_files::TempDir;

// /redirect answers 302 to /doc with an empty body. /stall promises 10 bytes, sends one and sleeps
// 5 seconds. Any other path gets 1000 bytes and echoes User-Agent in X-Agent. The server listens
// on an OS-chosen port and writes that port to the file named by its third argument.
constexpr const char* kServer = R"PY(
import http.server, ssl, sys, time
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/redirect":
            self.send_response(302); self.send_header("Location", "/doc"); self.send_header("Content-Length", "0")
            self.end_headers(); return
        if self.path == "/stall":
            self.send_response(200); self.send_header("Content-Length", "10"); self.end_headers()
            self.wfile.write(b"x"); self.wfile.flush(); time.sleep(5); return
        body = b"0123456789" * 100
        self.send_response(200); self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Agent", self.headers.get("User-Agent", "")); self.end_headers(); self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server.socket = context.wrap_socket(server.socket, server_side=True)
open(sys.argv[3], "w").write(str(server.server_address[1]))
server.serve_forever()
)PY";

class CurlHttp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp_.path().empty());
        dir_ = temp_.path();
        // A self-signed certificate whose subject and subjectAltName are localhost, the host that
        // base_ uses.
        const std::string make_cert =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost -keyout " +
            (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() + " >/dev/null 2>&1";
        if (std::system(make_cert.c_str()) != 0) GTEST_SKIP() << "openssl could not make a test certificate";
        std::ofstream(dir_ / "server.py") << kServer;
        // The child execs python3. If exec fails, _exit ends the child without running the
        // parent's exit handlers.
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            const std::string script = (dir_ / "server.py").string();
            const std::string cert = (dir_ / "cert.pem").string();
            const std::string key = (dir_ / "key.pem").string();
            const std::string port = (dir_ / "port").string();
            execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(), port.c_str(), nullptr);
            _exit(127);
        }
        // Waits for the port file. If the child has already exited, server_ is zeroed so TearDown
        // kills nothing, and the test is skipped. After 10 seconds the test fails.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_file(dir_ / "port").empty()) {
            int status = 0;
            if (waitpid(server_, &status, WNOHANG) == server_) {
                server_ = 0;
                GTEST_SKIP() << "python3 could not run the test server";
            }
            ASSERT_LT(std::chrono::steady_clock::now(), give_up);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        base_ = "https://localhost:" + read_file(dir_ / "port");
        // The client pins this certificate, so only this server is trusted.
        pem_ = read_file(dir_ / "cert.pem");
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    HttpRequest request(const std::string& path) {
        HttpRequest r;
        r.url = base_ + path;
        r.total_timeout = std::chrono::seconds(10);
        return r;
    }

    TempDir temp_{"tarnwick-http"};
    fs::path dir_;
    pid_t server_ = 0;
    std::string base_;
    std::string pem_;
};

TEST_F(CurlHttp, ReadsThroughTheGuardAndReturnsRedirectsUnfollowed) {
    CurlHttpClient client("TarnwickTest/1", pem_);
    std::size_t chunks = 0;
    std::optional<std::uint64_t> declared;
    // The guard sees each chunk with the declared length taken from the 1000-byte Content-Length.
    auto response = client.get(request("/doc"), [&](std::size_t, std::optional<std::uint64_t> length) {
        ++chunks;
        declared = length;
        return true;
    });
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body.size(), 1000u);
    EXPECT_GE(chunks, 1u);
    EXPECT_EQ(declared, 1000u);

    // The 302 comes back as the response, with its empty body, and is not followed.
    auto redirect = client.get(request("/redirect"), {});
    ASSERT_TRUE(redirect) << redirect.error();
    EXPECT_EQ(redirect->status, 302);
    EXPECT_TRUE(redirect->body.empty());

    // A guard that refuses the first chunk makes the whole get fail.
    auto refused = client.get(request("/doc"), [](std::size_t, std::optional<std::uint64_t>) { return false; });
    EXPECT_FALSE(refused);
}

TEST_F(CurlHttp, RefusesPlainHttpAndUntrustedCertificates) {
    CurlHttpClient pinned("TarnwickTest/1", pem_);
    HttpRequest plain = request("/doc");
    // Plain http to the same TLS port is refused.
    plain.url = "http://localhost:" + read_file(dir_ / "port") + "/doc";
    EXPECT_FALSE(pinned.get(plain, {}));
    // Without the pin the self-signed certificate is not trusted.
    CurlHttpClient system("TarnwickTest/1");
    EXPECT_FALSE(system.get(request("/doc"), {}));
}

TEST_F(CurlHttp, StallTimeoutEndsASilentTransfer) {
    CurlHttpClient client("TarnwickTest/1", pem_);
    HttpRequest stalled = request("/stall");
    // The server would hold the transfer for 5 seconds, so only the 1-second stall timeout can end
    // it within the 4 seconds checked below.
    stalled.total_timeout = std::chrono::seconds(0);
    stalled.stall_timeout = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.get(stalled, {}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

}  // namespace
}  // namespace tarnwick::platform::net
