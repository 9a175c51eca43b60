// Starts the engine stand-in (tests/standins/quorvel/server.py) on a free
// loopback port for one test and steers it through its control paths.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <httplib.h>
#include <rapidjson/document.h>

namespace standin {

inline std::string ServerPath() { return std::string(OSTREL_SOURCE_DIR) + "/tests/standins/quorvel/server.py"; }
// The stand-in that describes every request it gets (for the HTTP client's own tests).
inline std::string EchoServerPath() { return std::string(OSTREL_SOURCE_DIR) + "/tests/standins/common/echo_server.py"; }
// The server of raw bytes (a mode, then --record FILE and more; see raw_server.py).
inline std::string RawServerPath() { return std::string(OSTREL_SOURCE_DIR) + "/tests/standins/common/raw_server.py"; }
// The tunnelling proxy (--record FILE and more; see connect_proxy.py).
inline std::string ConnectProxyPath() {
  return std::string(OSTREL_SOURCE_DIR) + "/tests/standins/common/connect_proxy.py";
}

// A throwaway self-signed certificate for 127.0.0.1 and localhost, made with
// the openssl command in a fresh temporary directory.
struct Certificate {
  std::string dir;
  std::string cert;
  std::string key;

  Certificate() {
    char tmpl[] = "/tmp/ostrel-cert-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    cert = dir + "/cert.pem";
    key = dir + "/key.pem";
    const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                            "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
                            key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl failed");
  }
  ~Certificate() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

class Server {
 public:
  explicit Server(std::vector<std::string> args = {}, std::string script = ServerPath()) {
    tls_ = false;
    for (const auto &a : args)
      if (a == "--tls-cert") tls_ = true;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);  // dup2 clears close-on-exec on the copies
      dup2(out[1], 1);
      std::vector<std::string> all = {"/usr/bin/python3", script};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      for (auto &a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.rfind("PORT ", 0) != 0) {
      Stop();
      throw std::runtime_error("the stand-in did not start");
    }
    port_ = std::stoi(line.substr(5));
  }
  ~Server() { Stop(); }
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  int port() const { return port_; }
  std::string url(const std::string &host = "127.0.0.1") const {
    return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
  }

  // Queues scripted answers (a JSON list, see server.py).
  void Script(const std::string &json_list) const { Control("/_control/script", json_list); }
  void Reset() const { Control("/_control/reset", "{}"); }

  // The requests received so far.
  rapidjson::Document Requests() const {
    auto c = ControlClient();
    auto res = c->Get("/_control/requests");
    if (!res || res->status != 200) throw std::runtime_error("stand-in control failed");
    rapidjson::Document d;
    d.Parse(res->body.c_str());
    return d;
  }

  // The requests whose path ends in `suffix`.
  std::vector<const rapidjson::Value *> RequestsTo(const rapidjson::Document &all, const std::string &suffix) const {
    std::vector<const rapidjson::Value *> out;
    for (const auto &r : all.GetArray()) {
      const std::string path = r["path"].GetString();
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.push_back(&r);
    }
    return out;
  }

 private:
  std::unique_ptr<httplib::Client> ControlClient() const {
    auto c = std::make_unique<httplib::Client>(url());
    c->enable_server_certificate_verification(false);
    c->set_read_timeout(30, 0);
    return c;
  }
  void Control(const std::string &path, const std::string &body) const {
    auto c = ControlClient();
    auto res = c->Post(path, body, "application/json");
    if (!res || res->status != 200) throw std::runtime_error("stand-in control failed");
  }
  void Stop() {
    if (pid_ <= 0) return;
    if (input_ >= 0) close(input_);
    input_ = -1;
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(50000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace standin
