#include "stack_harness.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmo::devstack::testing {
namespace {

size_t write_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t write_header(char* data, size_t size, size_t count, void* target) {
    auto& headers = *static_cast<std::map<std::string, std::string>*>(target);
    std::string line(data, size * count);
    if (line.starts_with("HTTP/")) {
        headers.clear();  // a new response (after the proxy's 200 or a 1xx)
        return size * count;
    }
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) {
            value.erase(0, 1);
        }
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) {
            value.pop_back();
        }
        headers[name] = value;
    }
    return size * count;
}

}  // namespace

nlohmann::json HttpResult::json() const {
    return nlohmann::json::parse(body);
}

std::string HttpResult::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

StackProcess::StackProcess(const std::filesystem::path& data_dir,
                           std::vector<std::string> extra_args) {
    char pattern[] = "/tmp/velmo-devstack-test.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_run_dir = pattern;
    m_log = m_run_dir / "devstack.log";
    auto ready = m_run_dir / "ready.json";
    std::vector<std::string> args = {
        VELMO_DEVSTACK_BINARY, "--data",  data_dir.string(), "--tls",
        VELMO_DEVSTACK_TLS,    "--ports", "ephemeral",       "--ready-file",
        ready.string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    m_pid = fork();
    if (m_pid == 0) {
        int log = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    for (int i = 0; i < 1200 && !std::filesystem::exists(ready); ++i) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("velmo-devstack exited during start:\n" + log_text());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(ready);
    if (!in) {
        throw std::runtime_error("velmo-devstack did not become ready:\n" + log_text());
    }
    auto addresses = nlohmann::json::parse(in);
    m_proxy = addresses.at("proxy");
    m_api = addresses.at("api");
    m_https = addresses.at("https");
}

StackProcess::~StackProcess() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_run_dir, ignored);
}

int StackProcess::stop() {
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string StackProcess::log_text() const {
    std::ifstream in(m_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> StackProcess::sms_code(const std::string& mobile) const {
    std::istringstream lines(log_text());
    std::string line;
    std::optional<std::string> code;
    const std::string marker = "sms-code mobile=" + mobile + " code=";
    while (std::getline(lines, line)) {
        auto at = line.find(marker);
        if (at != std::string::npos) {
            code = line.substr(at + marker.size(), 6);
        }
    }
    return code;
}

HttpResult StackProcess::request(const std::string& url, const RequestOptions& options) const {
    HttpResult result;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& header : options.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    if (options.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    if (options.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(options.body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, options.via_proxy ? m_proxy.c_str() : "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, options.via_proxy ? "" : "*");
    curl_easy_setopt(curl, CURLOPT_CAINFO, VELMO_DEVSTACK_TLS "/ca.pem");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, options.timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        result.error = error[0] != '\0' ? error : curl_easy_strerror(code);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

HttpResult StackProcess::post_json(const std::string& url, const nlohmann::json& body,
                                   std::vector<std::string> headers) const {
    headers.emplace_back("Content-Type: application/json");
    RequestOptions options;
    options.method = "POST";
    options.headers = std::move(headers);
    options.body = body.dump();
    return request(url, options);
}

HttpResult StackProcess::control(const std::string& path, const nlohmann::json& body) const {
    RequestOptions options;
    options.method = "POST";
    options.headers = {"Content-Type: application/json"};
    options.body = body.dump();
    options.via_proxy = false;
    return request(m_api + "/__devstack/v1/" + path, options);
}

nlohmann::json StackProcess::sign_in(const std::string& mobile) const {
    auto sent = post_json(std::string(kApi) + "auth/sms-code", {{"mobile", mobile}});
    if (sent.status != 200) {
        throw std::runtime_error("sms-code answered " + std::to_string(sent.status) + sent.body);
    }
    auto code = sms_code(mobile);
    if (!code) {
        throw std::runtime_error("no SMS code logged for " + mobile);
    }
    auto login = post_json(std::string(kApi) + "auth/login", {{"mobile", mobile}, {"code", *code}});
    if (login.status != 200) {
        throw std::runtime_error("login answered " + std::to_string(login.status) + login.body);
    }
    return login.json();
}

}  // namespace velmo::devstack::testing
