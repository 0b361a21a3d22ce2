// The camera cloud's side of factory live: the open API's live-address call, the streaming
// host's stop call, the session shapes and live-stream scripts tests ask for, and the
// playlists those scripts put in place of the normal ones.
#include <chrono>
#include <thread>

#include "factory_live.h"
#include "factory_live_cameras.h"

namespace velmo::devstack {
namespace {

// The result points into kCameras, which lives as long as the program; nullptr means no channel
// has that number. session_cameras dereferences it unchecked and so may pass only numbers from the
// table, while open_api takes its number from a request and tests for nullptr.
const FactoryCameraSpec* camera_by_number(int number) {
    for (const auto& camera : kCameras) {
        if (camera.number == number) {
            return &camera;
        }
    }
    return nullptr;
}

// The id is a separate parameter, which lets session_cameras give one channel the id of another.
// Only channel 1 is marked default, so a list built without it, such as 2, 4, 5, has no default
// entry.
nlohmann::json camera_entry(const FactoryCameraSpec& camera, const std::string& id) {
    return {{"id", id},
            {"deviceSerial", kDeviceSerial},
            {"cameraNo", camera.number},
            {"title", camera.title},
            {"deviceName", "维尔墨嘉兴智造园"},
            {"status", camera.status},
            {"encryption", camera.encryption},
            {"isDefault", camera.number == 1}};
}

std::string camera_id(int number) {
    return "factory-camera-" + std::to_string(number);
}

// The vendor's answer shape: HTTP 200 with its own code, as its open API does.
void send_vendor(httplib::Response& res, const std::string& code, const std::string& message,
                 const nlohmann::json& data = nullptr) {
    nlohmann::json body = {{"code", code}, {"msg", message}};
    // A refusal passes no data, and the key is then left out instead of being sent as null.
    if (!data.is_null()) {
        body["data"] = data;
    }
    send_json(res, 200, body);
}

// "F90871234_3_2.m3u8" -> 3; 0 when the name is not a live stream of the device.
int stream_channel(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare stream name works as
    // well as a path. In "F90871234_3_2.m3u8" the underscores sit at 9 and 11, which leaves the
    // one character at 10.
    auto name = path.substr(path.rfind('/') + 1);
    auto first = name.find('_');
    auto second = name.find('_', first + 1);
    if (first == std::string::npos || second == std::string::npos ||
        name.substr(0, first) != kDeviceSerial) {
        return 0;
    }
    // stoi throws for text that does not start with a number and for one too large for int; both
    // count as no channel.
    try {
        return std::stoi(name.substr(first + 1, second - first - 1));
    } catch (const std::exception&) {
        return 0;
    }
}

// session_cameras treats a name it has no branch for like "all", so a new variant needs an entry
// here and a branch there.
const std::vector<std::string> kCameraVariants = {"all",           "showcase-gaps", "no-showcase",
                                                  "duplicate-ids", "malformed",     "empty"};
// no-first-frame and error act in scripted_playlist, slow-destroy in stop_stream.
const std::vector<std::string> kLiveScenarios = {"", "no-first-frame", "error", "slow-destroy"};

bool one_of(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

nlohmann::json FactoryLive::session_cameras(const std::string& variant) const {
    auto list = nlohmann::json::array();
    auto add = [&list](std::initializer_list<int> numbers) {
        for (int number : numbers) {
            list.push_back(camera_entry(*camera_by_number(number), camera_id(number)));
        }
    };
    if (variant == "showcase-gaps") {
        add({2, 3, 6, 7});
    } else if (variant == "no-showcase") {
        add({2, 4, 5});
    } else if (variant == "duplicate-ids") {
        // The second entry's id differs from the first only in case: clients keep the first.
        add({1});
        list.push_back(camera_entry(*camera_by_number(3), "FACTORY-CAMERA-1"));
        add({3, 6});
    } else if (variant == "malformed") {
        // The broken entries stand between good ones, so a client that gives up at the first of
        // them loses cameras 3 and 6, while one that skips them keeps all three good cameras.
        add({1});
        list.push_back("not a camera");
        list.push_back(
            {{"id", "factory-camera-zero"}, {"deviceSerial", kDeviceSerial}, {"cameraNo", 0}});
        list.push_back({{"id", "factory-camera-no-serial"}, {"cameraNo", 3}});
        add({3, 6});
    } else if (variant != "empty") {
        for (const auto& camera : kCameras) {
            list.push_back(camera_entry(camera, camera_id(camera.number)));
        }
    }
    return list;
}

bool FactoryLive::token_valid(const std::string& token) {
    std::lock_guard lock(m_mutex);
    auto found = m_tokens.find(token);
    // The expiry must be later than the clock: at exactly that time the token is already refused.
    return found != m_tokens.end() && found->second > m_clock();
}

// The first failing check decides the answer, so a bad token together with an unknown channel
// gives 10002, not 20006. A wrong path or method gets a real HTTP error; the later checks answer
// 200 with a vendor code.
void FactoryLive::open_api(const httplib::Request& req, httplib::Response& res) {
    if (req.path != "/api/lapp/v2/live/address/get") {
        send_error(res, 404, "not_found", "请求的资源不存在");
        return;
    }
    if (req.method != "POST") {
        res.set_header("Allow", "POST");
        send_error(res, default_error_for_status(405));
        return;
    }
    httplib::Params form;
    // Fields come from the form body only; parameters in the URL are not looked at.
    // parse_query_text belongs to httplib's internal detail namespace, so check this call when the
    // library is upgraded.
    httplib::detail::parse_query_text(req.body, form);
    auto field = [&form](const char* name) {
        auto found = form.find(name);
        return found == form.end() ? std::string() : found->second;
    };
    auto token = field("accessToken");
    if (token.empty() || field("deviceSerial").empty() || field("channelNo").empty()) {
        send_vendor(res, "10001", "参数错误");
        return;
    }
    if (!token_valid(token)) {
        send_vendor(res, "10002", "accessToken异常或过期");
        return;
    }
    if (field("deviceSerial") != kDeviceSerial) {
        send_vendor(res, "20018", "该用户不拥有该设备");
        return;
    }
    const FactoryCameraSpec* camera = nullptr;
    try {
        // stoi ignores what follows a leading number, so "3" and "3x" both give channel 3. "abc"
        // throws and ends under 20006 like the unknown number 9.
        camera = camera_by_number(std::stoi(field("channelNo")));
    } catch (const std::exception&) {
        camera = nullptr;
    }
    if (camera == nullptr) {
        send_vendor(res, "20006", "通道不存在");
        return;
    }
    // The wrap in std::string makes this compare text; == on the bare pointers would compare
    // addresses. Channel 5 is the one that stops here.
    if (std::string(camera->status) == "offline") {
        send_vendor(res, "20007", "设备不在线");
        return;
    }
    // Channel 3 gives "F90871234_3_2", the form stream_channel takes apart again. The two must
    // change together, or scripts for a single channel stop matching.
    auto stream = std::string(kDeviceSerial) + "_" + std::to_string(camera->number) + "_2";
    // The clock counts milliseconds, so the address expires five minutes from now.
    send_vendor(res, "200", "操作成功!",
                {{"id", stream},
                 {"url", "https://" + m_stream_host + "/openlive/" + stream + ".m3u8"},
                 {"expireTime", iso_time(m_clock() + 300 * 1000)}});
}

void FactoryLive::stop_stream(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST") {
        res.set_header("Allow", "POST");
        send_error(res, default_error_for_status(405));
        return;
    }
    LiveScript script;
    {
        // Copy the script and release the mutex before the sleep below. Holding it for up to 60
        // seconds would stall token_valid, reset and the control calls, which take the same lock.
        std::lock_guard lock(m_mutex);
        script = m_script;
    }
    int channel = stream_channel(req.get_param_value("stream"));
    // Script channel 0 stands for all streams. With channel 3, stopping F90871234_3_2 waits while
    // F90871234_4_2 is answered at once. An unreadable name gives channel 0 and so meets only a
    // script for all streams.
    if (script.scenario == "slow-destroy" && (script.channel == 0 || script.channel == channel)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script.destroy_delay_ms));
    }
    res.status = 204;
}

// True means res holds the finished answer; false leaves res untouched, so the normal playlist can
// still be served.
bool FactoryLive::scripted_playlist(const httplib::Request& req, httplib::Response& res) {
    LiveScript script;
    {
        std::lock_guard lock(m_mutex);
        script = m_script;
    }
    if (script.channel != 0 && script.channel != stream_channel(req.path)) {
        return false;
    }
    if (script.scenario == "no-first-frame") {
        // A live playlist that never lists a segment: the player waits for ever.
        res.status = 200;
        res.set_header("Cache-Control", "no-cache");
        // There is no EXT-X-ENDLIST, so a player takes the stream as still running and keeps
        // reloading the list.
        res.set_content(
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n"
            "#EXT-X-MEDIA-SEQUENCE:0\n",
            "application/vnd.apple.mpegurl");
        return true;
    }
    if (script.scenario == "error") {
        send_error(res, 404, "stream_not_found", "直播流不存在");
        return true;
    }
    return false;
}

// m_tokens is not touched: tokens stay good until they expire.
void FactoryLive::reset() {
    std::lock_guard lock(m_mutex);
    m_settings = {};
    m_script = {};
}

// Both handlers capture this, so the FactoryLive object must outlive the router.
void FactoryLive::register_controls(Router& control) {
    control.add(
        "POST", "/__devstack/v1/factory-live/session",
        [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
            auto body = read_json_object(req, res);
            if (!body) {
                return;
            }
            SessionSettings settings;
            // Each call replaces the settings as a whole. A field left out gets its default, not
            // its earlier value: {"cameras":"empty"} after a call with lifetimeSeconds 60 brings
            // back 7200.
            settings.lifetime_seconds = body->value("lifetimeSeconds", int64_t{7200});
            if (body->contains("refreshAfterSeconds")) {
                settings.refresh_after_seconds = body->at("refreshAfterSeconds").get<int64_t>();
            }
            settings.cameras = body->value("cameras", std::string("all"));
            if (settings.lifetime_seconds < 1 || !one_of(kCameraVariants, settings.cameras)) {
                send_error(res, 400, "invalid_settings",
                           "lifetimeSeconds 至少为 1；cameras 取 all、showcase-gaps、"
                           "no-showcase、duplicate-ids、malformed 或 empty");
                return;
            }
            // Only checked settings get this far, so a refused request leaves the earlier ones in
            // force.
            std::lock_guard lock(m_mutex);
            m_settings = settings;
            send_json(res, 200, {{"cameras", settings.cameras}});
        });
    control.add("POST", "/__devstack/v1/factory-live/live",
                [this](const httplib::Request& req, httplib::Response& res, const RouteParams&) {
                    auto body = read_json_object(req, res);
                    if (!body) {
                        return;
                    }
                    LiveScript script;
                    script.scenario = body->value("scenario", std::string());
                    script.channel = body->value("channel", 0);
                    script.destroy_delay_ms = body->value("destroyDelayMs", int64_t{5000});
                    // The delay is checked whatever the scenario; its cap keeps stop_stream from
                    // sleeping longer than a minute.
                    if (!one_of(kLiveScenarios, script.scenario) || script.channel < 0 ||
                        script.destroy_delay_ms < 0 || script.destroy_delay_ms > 60000) {
                        send_error(res, 400, "invalid_scenario",
                                   "scenario 取 \"\"、no-first-frame、error 或 slow-destroy；"
                                   "destroyDelayMs 为 0 到 60000");
                        return;
                    }
                    std::lock_guard lock(m_mutex);
                    m_script = script;
                    send_json(res, 200, {{"scenario", script.scenario}});
                });
}

}  // namespace velmo::devstack
