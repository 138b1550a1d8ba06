// The live viewer's web interface on its own: clicks, variables, events,
// reloads, and the errors of a bad request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <fstream>
#include <iterator>
#include <thread>

#include "drawing/canvas.h"
#include "drawing/png_io.h"
#include "gauge_line_edits.h"
#include "panels/panel_layout.h"
#include "test_support.h"
#include "viewer/viewer.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// A socket connected to the viewer on `port`, for requests no client
// library sends; -1 when it cannot connect.
int Connected(int port) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return socket;
    close(socket);
    return -1;
}

// A module file of the test's own, with its bitmaps beside it, so that the
// test can "rebuild" it by copying another module over it.
class ViewerApi : public testing::Test {
protected:
    void SetUp() override {
        folder = TestFolder("viewer");
        fs::remove_all(folder);
        fs::create_directories(folder);
        Place("QAV_MetricOnly_US_450", "gauge");
    }
    void TearDown() override {
        viewer.reset();
        fs::remove_all(folder);
    }
    // Copies a built module (and its bitmaps) to folder/NAME.so.
    void Place(const std::string& module, const std::string& name) {
        fs::path built = fs::path(GAUGE_MODULE_DIR);
        fs::copy_file(built / (module + ".so"), folder / (name + ".so"), fs::copy_options::overwrite_existing);
        fs::remove_all(folder / name);
        fs::copy(built / module, folder / name);
        // A rebuild always gives the file a new time.
        fs::last_write_time(folder / (name + ".so"), fs::last_write_time(folder / (name + ".so")) + std::chrono::seconds(1));
    }
    void Open(std::vector<std::string> modules) {
        viewer = std::make_unique<panel::Viewer>(modules);
        viewer->SetSettleTime(std::chrono::milliseconds(0));  // the tests' own checks settle a change
        Serve();
    }
    // The example aircraft's panel, with the modules of this build.
    void OpenPanel() {
        panel::PanelSetup setup;
        setup.gauges_folder = GAUGE_MODULE_DIR;
        viewer = std::make_unique<panel::Viewer>(std::make_unique<panel::PanelLayout>(panel::LayOutPanel(
            panel::ReadPanelFile(SourcePath("examples/sim/Aircraft/Demo/Panel/panel.cfg")), 0, setup)));
        viewer->SetSettleTime(std::chrono::milliseconds(0));
        Serve();
    }
    // A viewer of the panel file PATH (its modules in the test's folder),
    // watching it; the test checks for changes itself.
    void WatchPanel(const std::string& path) {
        panel::PanelSetup setup;
        setup.gauges_folder = folder.string();
        viewer = std::make_unique<panel::Viewer>(
            std::make_unique<panel::PanelLayout>(panel::LayOutPanel(panel::ReadPanelFile(path), 0, setup)));
        viewer->StopWatching();
        viewer->SetSettleTime(std::chrono::milliseconds(0));
        viewer->WatchPanelFile(panel::ReadPanelFile(path), setup);
    }
    void Serve() {
        port = viewer->Start(0);
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
    }
    // Changes go as JSON, as the viewer's own page sends them.
    httplib::Result Post(const std::string& path, const nlohmann::json& body) {
        return client->Post(path, body.dump(), "application/json");
    }
    // Writes the file as an editor saves it: with a time `seconds` later
    // than its last, so that every save is seen as a change.
    void Save(const std::string& path, const std::string& text, int seconds) {
        std::ofstream(path, std::ios::trunc) << text;
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    }
    std::string State() { return client->Get("/api/state")->body; }
    nlohmann::json StateJson() { return nlohmann::json::parse(State()); }
    // What a gauge's text element shows once it shows `expected` (gauges run
    // their cycles in the viewer's own thread), or after five seconds.
    std::string ShownOnceCycled(int gauge, const std::string& element, const std::string& expected) {
        std::string shown;
        for (int waited = 0; waited < 500; ++waited) {
            shown = StateJson()["gauges"][gauge]["texts"][element];
            if (shown == expected) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return shown;
    }

    fs::path folder;
    std::unique_ptr<panel::Viewer> viewer;
    std::unique_ptr<httplib::Client> client;
    int port = 0;
};

TEST_F(ViewerApi, ClicksVariablesAndEvents) {
    Open({(folder / "gauge.so").string(), ModulePath("ORIM_TR410")});
    EXPECT_EQ(Post("/api/set", {{"name", "com_active"}, {"value", 0x1802}})->status, 200);
    auto clicked = Post("/api/click", {{"gauge", 1}, {"x", 14}, {"y", 45}});  // the COM swap button
    ASSERT_EQ(clicked->status, 200);
    EXPECT_EQ(nlohmann::json::parse(clicked->body), (nlohmann::json{{"handled", true}, {"result", 1}}));
    nlohmann::json state = StateJson();
    ASSERT_FALSE(state["events"].empty());
    nlohmann::json event = state["events"][0];
    EXPECT_EQ(event["event"], 65707);
    EXPECT_EQ(event["label"], "SetComActive");
    EXPECT_EQ(event["value"], 0x11800);  // the default standby
    EXPECT_EQ(event["changed"], "com_active=71680");
    EXPECT_EQ(nlohmann::json::parse(client->Get("/api/cursor?gauge=1&x=14&y=45")->body)["cursor"], 5);
    EXPECT_EQ(nlohmann::json::parse(Post("/api/click", {{"gauge", 0}, {"x", 75}, {"y", 75}})->body),
              (nlohmann::json{{"handled", false}}));

    EXPECT_EQ(Post("/api/set", {{"name", "airspeed_knots"}, {"value", 100}})->status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few cycles
    auto png = client->Get("/api/gauge.png?gauge=0");
    ASSERT_EQ(png->status, 200);
    EXPECT_EQ(png->body.substr(1, 3), "PNG");
    // The mouse areas are outlined when the page asks for them.
    EXPECT_NE(client->Get("/api/gauge.png?gauge=1&areas=1")->body, client->Get("/api/gauge.png?gauge=1")->body);
    EXPECT_EQ(client->Get("/api/gauge.png?gauge=1&areas=0")->body, client->Get("/api/gauge.png?gauge=1")->body);
    EXPECT_THAT(client->Get("/")->body, HasSubstr("<title>panelhost view</title>"));
    EXPECT_THAT(client->Get("/viewer.js")->body, HasSubstr("application/json"));
    // The power bus as another gauge would write it, shown as set.
    EXPECT_EQ(Post("/api/bus", {{"c1", 1}, {"c2", 0}, {"mark", 77}})->status, 200);
    EXPECT_EQ(StateJson()["bus"], (nlohmann::json{1, 0, 77}));
    // A snapshot is offered as a file to keep.
    EXPECT_EQ(client->Get("/api/snapshot.png")->get_header_value("Content-Disposition"),
              "attachment; filename=\"panel.png\"");
}

TEST_F(ViewerApi, VariablesAreLearnedFromTheModulesThemselves) {
    // The radio's free-standing variables (the active frequencies and
    // token 5) and the fuel gauge's second quantity are in no element: the
    // viewer knows them from the modules' own calls, by no name of ours.
    Open({ModulePath("ORIM_TR410"), ModulePath("QAV_98_200L_Fuel_Quantity")});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::set<uint32_t> tokens;
    nlohmann::json state = StateJson();
    for (const auto& variable : state["variables"]) tokens.insert(variable["token"].get<uint32_t>());
    for (uint32_t token : {0x17u, 0x18u, 5u, 0x123u, 0x129u, 0x2Du}) EXPECT_TRUE(tokens.count(token)) << token;
}

TEST_F(ViewerApi, BadRequestsAreRefusedWithTheirReasonAndLeaveTheGaugeRunning) {
    Open({(folder / "gauge.so").string()});
    Post("/api/set", {{"name", "airspeed_knots"}, {"value", 120}});
    struct Case {
        std::string path;
        std::string body;  // JSON
        std::string error;
    };
    const Case cases[] = {
        {"/api/set", R"({"name":"speed","value":3})", "unknown variable 'speed'"},
        {"/api/set", R"({"name":"airspeed_knots","value":"fast"})", "'value' is not a number"},
        {"/api/set", R"({"name":"airspeed_knots"})", "'value' is missing"},
        {"/api/set", R"(not json)", "the body is not a JSON object"},
        {"/api/click", R"({"gauge":0,"x":150,"y":10})", "the click lies outside the gauge"},
        {"/api/click", R"({"gauge":0,"x":-1,"y":10})", "the click lies outside the gauge"},
        {"/api/click", R"({"gauge":0,"x":1e400,"y":10})", "the body is not a JSON object"},
        {"/api/click", R"({"gauge":0,"x":"nan","y":10})", "'x' is not a number"},
        {"/api/click", R"({"gauge":3,"x":1,"y":1})", "'gauge' names no gauge: 3"},
        {"/api/click", R"({"gauge":0.5,"x":1,"y":1})", "no gauge"},
        {"/api/click", R"({"gauge":0,"x":1,"y":1,"button":"middle"})", "no button 'middle'"},
        {"/api/start", R"({"gauge":0})", "the gauge is running"},
        {"/api/bus", R"({"c1":1})", "'c2' is missing"},
        {"/api/bus", R"({"c1":1.5,"c2":1})", "'c1' is not a whole 32-bit number"},
        {"/api/bus", R"({"c1":1e12,"c2":1})", "'c1' is not a whole 32-bit number"},
    };
    for (const Case& c : cases) {
        auto result = client->Post(c.path, c.body, "application/json");
        EXPECT_EQ(result->status, 400) << c.path << " " << c.body;
        EXPECT_THAT(nlohmann::json::parse(result->body)["error"].get<std::string>(), HasSubstr(c.error)) << c.body;
    }
    const std::pair<std::string, std::string> queries[] = {
        {"/api/cursor?gauge=0", "'x' is missing"},
        {"/api/cursor?gauge=0&x=nan&y=1", "'x' is not a number"},
        {"/api/cursor?gauge=%00&x=1&y=1", "'gauge' is not a whole number"},
        {"/api/cursor?gauge=&x=1&y=1", "'gauge' is not a whole number"},
        {"/api/cursor?gauge=-1&x=1&y=1", "'gauge' is not a whole number"},
        {"/api/cursor?gauge=0.5&x=1&y=1", "'gauge' is not a whole number"},
        {"/api/cursor?gauge=1000000000&x=1&y=1", "'gauge' is not a whole number"},
        {"/api/gauge.png?gauge=7", "'gauge' names no gauge: 7"},
        {"/api/gauge.png?gauge=999999999", "'gauge' names no gauge: 999999999"},
        {"/api/gauge.png?gauge=7e0", "'gauge' names no gauge: 7"},
    };
    auto missing = client->Get("/api/nothing");
    EXPECT_EQ(missing->status, 404);
    EXPECT_THAT(nlohmann::json::parse(missing->body)["error"].get<std::string>(), HasSubstr("no such page: /api/nothing"));
    for (const auto& [query, error] : queries) {
        auto result = client->Get(query);
        EXPECT_EQ(result->status, 400) << query;
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/json") << query;
        EXPECT_THAT(nlohmann::json::parse(result->body)["error"].get<std::string>(), HasSubstr(error)) << query;
    }
    nlohmann::json after = StateJson();
    EXPECT_EQ(after["gauges"][0]["state"], "running");
    EXPECT_THAT(State(), HasSubstr("{\"name\":\"airspeed_knots\",\"token\":61,\"value\":120.0}"));
    // Each done, with the empty answer the page reads.
    for (const auto& [route, state] : {std::pair{"/api/kill", "killed"}, std::pair{"/api/start", "running"}}) {
        auto done = Post(route, {{"gauge", 0}});
        EXPECT_EQ(done->status, 200) << route;
        EXPECT_EQ(done->body, "{}") << route;
        EXPECT_EQ(StateJson()["gauges"][0]["state"], state) << route;
    }
}

TEST_F(ViewerApi, OnlyItsOwnPageMayDriveOrReadIt) {
    Open({(folder / "gauge.so").string()});
    std::string own = "http://127.0.0.1:" + std::to_string(port);
    // Another site's name for the viewer (DNS rebinding): not even read.
    auto rebound = client->Get("/api/state", {{"Host", "rebind.attacker.example"}});
    EXPECT_EQ(rebound->status, 403);
    EXPECT_EQ(nlohmann::json::parse(rebound->body)["error"], "requests must name this viewer, 127.0.0.1:" +
                                                                  std::to_string(port) + " or localhost:" +
                                                                  std::to_string(port));
    EXPECT_EQ(client->Get("/", {{"Host", "127.0.0.1:1"}})->status, 403);
    EXPECT_EQ(client->Get("/api/state", {{"Host", "localhost:" + std::to_string(port)}})->status, 200);
    // A page of another site, without a preflight: a plain form post.
    auto foreign = client->Post("/api/kill", {{"Origin", "http://attacker.example"}}, R"({"gauge":0})", "text/plain");
    EXPECT_EQ(foreign->status, 403);
    auto foreign_json = client->Post("/api/kill", {{"Origin", "http://attacker.example"}}, R"({"gauge":0})",
                                     "application/json");
    EXPECT_EQ(foreign_json->status, 403);
    auto not_json = client->Post("/api/kill", {{"Origin", own}}, "gauge=0", "application/x-www-form-urlencoded");
    EXPECT_EQ(not_json->status, 415);
    EXPECT_EQ(StateJson()["gauges"][0]["state"], "running");
    // The page itself.
    EXPECT_EQ(client->Post("/api/kill", {{"Origin", own}}, R"({"gauge":0})", "application/json")->status, 200);
    EXPECT_EQ(StateJson()["gauges"][0]["state"], "killed");
}

TEST_F(ViewerApi, AChangedModuleIsLoadedAgainAndABrokenOneLeavesTheOldRunning) {
    Open({(folder / "gauge.so").string()});
    Post("/api/set", {{"name", "fuel_quantity_1"}, {"value", 4817467}});
    EXPECT_THAT(State(), HasSubstr("\"name\":\"QAV_Airspeed_US_450\""));

    viewer->StopWatching();  // the test checks for itself
    // A file still being written is not loaded: only once it stays the same.
    std::vector<char> module;
    {
        std::ifstream in(fs::path(GAUGE_MODULE_DIR) / "QAV_98_200L_Fuel_Quantity.so", std::ios::binary);
        module.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(folder / "gauge.so", std::ios::binary | std::ios::trunc).write(module.data(), 1000);
    viewer->CheckForRebuilds();
    Place("QAV_98_200L_Fuel_Quantity", "gauge");
    viewer->CheckForRebuilds();
    EXPECT_THAT(State(), HasSubstr("\"name\":\"QAV_Airspeed_US_450\""));
    EXPECT_THAT(State(), testing::Not(HasSubstr("could not load")));
    viewer->CheckForRebuilds();
    std::string state = State();
    EXPECT_THAT(state, HasSubstr("\"name\":\"QAV_98_200L_Fuel_Quantity\""));
    EXPECT_THAT(state, HasSubstr("\"loads\":2"));
    EXPECT_THAT(state, HasSubstr("reloaded gauge.so"));
    // The variables carried over: the new needle reads the set quantity.
    EXPECT_THAT(state, HasSubstr("{\"name\":\"fuel_quantity_1\",\"token\":297,\"value\":4817467.0}"));

    std::ofstream(folder / "gauge.so", std::ios::trunc) << "not a module";
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    state = State();
    EXPECT_THAT(state, HasSubstr("could not load the new gauge.so, the old one runs on"));
    EXPECT_THAT(state, HasSubstr("\"name\":\"QAV_98_200L_Fuel_Quantity\""));
    EXPECT_THAT(state, HasSubstr("\"state\":\"running\""));
    EXPECT_EQ(client->Get("/api/gauge.png?gauge=0")->status, 200);
    // Only the copy that runs is kept, not the broken one's.
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(viewer->private_folder())) copies.push_back(entry.path().filename().string());
    EXPECT_THAT(copies, testing::ElementsAre("2"));
}

// A rebuilt module is loaded once two checks in a row have seen it the
// same; a check that finds it gone starts the count again, even when it
// comes back as it was.
// A rebuilt gauge is shown as it runs from its first picture on, never as
// it is before its first cycle (a radio's windows blank, a needle at rest).
TEST_F(ViewerApi, ARebuiltGaugeIsShownRunningFromItsFirstPicture) {
    Place("ORIM_TR410", "radio");
    Open({(folder / "radio.so").string()});
    viewer->StopWatching();
    ASSERT_EQ(Post("/api/set", {{"name", "com_active"}, {"value", 0x1802}})->status, 200);
    ASSERT_EQ(ShownOnceCycled(0, "ComActiveText", "118.02"), "118.02");
    Place("ORIM_TR410", "radio");
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    nlohmann::json gauge = StateJson()["gauges"][0];
    EXPECT_EQ(gauge["loads"], 2);
    EXPECT_EQ(gauge["texts"]["ComActiveText"], "118.02");
}

TEST_F(ViewerApi, AModuleGoneBetweenTwoChecksIsWaitedForAgain) {
    Open({(folder / "gauge.so").string()});
    viewer->StopWatching();  // the test checks for itself
    Place("QAV_98_200L_Fuel_Quantity", "gauge");
    viewer->CheckForRebuilds();
    fs::rename(folder / "gauge.so", folder / "gauge.away");
    viewer->CheckForRebuilds();
    fs::rename(folder / "gauge.away", folder / "gauge.so");  // the same time and size
    viewer->CheckForRebuilds();
    EXPECT_EQ(StateJson()["gauges"][0]["loads"], 1);
    viewer->CheckForRebuilds();
    EXPECT_EQ(StateJson()["gauges"][0]["loads"], 2);
    EXPECT_EQ(StateJson()["gauges"][0]["name"], "QAV_98_200L_Fuel_Quantity");
}

TEST_F(ViewerApi, AChangedBitmapAloneIsLoadedAgainAndOnlyTheModuleAndItsBitmapsAreCopied) {
    // A neighbour in the module's folder is none of the viewer's business.
    std::ofstream(folder / "neighbour.dat") << "not to be copied";
    Open({(folder / "gauge.so").string()});
    viewer->StopWatching();  // the test checks for itself
    std::string before = client->Get("/api/gauge.png?gauge=0")->body;

    // A build that changed only the dial face: its palette turned negative.
    fs::path face = folder / "gauge" / "1000.bmp";
    std::vector<char> bytes;
    {
        std::ifstream in(face, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 54u + 4 * 118);
    for (size_t i = 54; i < 54 + 4 * 118; ++i) bytes[i] = char(~bytes[i]);
    std::ofstream(face, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    fs::last_write_time(face, fs::last_write_time(face) + std::chrono::seconds(1));
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();

    EXPECT_THAT(State(), HasSubstr("reloaded gauge.so"));
    EXPECT_NE(client->Get("/api/gauge.png?gauge=0")->body, before);
    // One copy is kept, the one that runs: the module and its bitmaps.
    std::set<std::string> kept;
    for (const auto& entry : fs::recursive_directory_iterator(viewer->private_folder()))
        if (entry.is_regular_file()) kept.insert(fs::relative(entry.path(), viewer->private_folder()).string());
    EXPECT_EQ(kept, (std::set<std::string>{"2/gauge.so", "2/gauge/1000.bmp", "2/gauge/1100.bmp", "2/gauge/1103.bmp",
                                           "2/gauge/1200.bmp"}));
}

TEST_F(ViewerApi, ItsCopiesLiveInAPrivateFolderThatGoesWithIt) {
    Open({(folder / "gauge.so").string()});
    fs::path own = viewer->private_folder();
    EXPECT_NE(own.filename().string(), "panelhost-view-" + std::to_string(getpid()));  // no name to guess
    auto status = fs::symlink_status(own);
    EXPECT_TRUE(fs::is_directory(status));
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all);
    viewer.reset();
    EXPECT_FALSE(fs::exists(own));

    // Also when the viewer cannot start.
    fs::path temporary = folder / "tmp";
    fs::create_directories(temporary);
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    EXPECT_THROW(panel::Viewer({(folder / "missing.so").string()}), panel::LoadError);
    old ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(ViewerApi, BodiesMessagesAndFramesHaveTheirLimits) {
    Open({(folder / "gauge.so").string()});
    viewer->StopWatching();
    // A body larger than any request of the page's is refused unread.
    std::string huge = "{\"name\":\"airspeed_knots\",\"value\":1,\"pad\":\"" + std::string(100 * 1024, 'x') + "\"}";
    auto refused = client->Post("/api/set", huge, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_THAT(refused->body, HasSubstr("request body over 64 KiB"));
    // However the body comes: sent in chunks, with no length to check
    // first, it is refused before the viewer reads it (here a first chunk
    // of 64 KiB, and the answer is read while the rest is still to come).
    {
        int socket = Connected(port);
        ASSERT_GE(socket, 0);
        std::string request = "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n10000\r\n" +
                              std::string(64 * 1024, ' ') + "\r\n";
        ASSERT_EQ(send(socket, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
        timeval wait{5, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string answer;
        char buffer[4096];
        for (ssize_t got; answer.find("}") == std::string::npos && (got = recv(socket, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, size_t(got));
        close(socket);
        EXPECT_THAT(answer, testing::StartsWith("HTTP/1.1 411"));
        EXPECT_THAT(answer, HasSubstr("a request body is sent with its Content-Length, at most 64 KiB"));
    }
    client = std::make_unique<httplib::Client>("127.0.0.1", port);
    // Two of the headers that say who asks are one too many.
    for (const char* header : {"Host", "Origin"}) {
        httplib::Headers twice = {{header, std::string(header) == "Host" ? "127.0.0.1:" + std::to_string(port)
                                                                           : "http://127.0.0.1:" + std::to_string(port)},
                                  {header, "evil.example"}};
        auto doubled = client->Post("/api/set", twice, R"({"name":"airspeed_knots","value":1})", "application/json");
        ASSERT_TRUE(doubled) << header;
        EXPECT_EQ(doubled->status, 400) << header;
        EXPECT_THAT(doubled->body, HasSubstr(std::string("names one ") + header + ", not two"));
    }
    // A number beyond any gauge is named as it was sent.
    auto far = client->Post("/api/click", R"({"gauge":1e20,"x":1,"y":1})", "application/json");
    ASSERT_TRUE(far);
    EXPECT_EQ(far->status, 400);
    EXPECT_THAT(far->body, HasSubstr("'gauge' names no gauge: 1e+20"));
    auto small = Post("/api/set", {{"name", "airspeed_knots"}, {"value", 1}});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
    // No other site may frame the page.
    for (const char* path : {"/", "/api/state"}) {
        auto answer = client->Get(path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->get_header_value("X-Frame-Options"), "DENY") << path;
        EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << path;
    }
    // The messages stay few, the newest first, however many rebuilds fail.
    for (int i = 0; i < 70; ++i) {
        std::ofstream(folder / "gauge.so", std::ios::trunc) << "not a module, try " << i;
        viewer->CheckForRebuilds();
        viewer->CheckForRebuilds();
    }
    nlohmann::json messages = StateJson()["messages"];
    EXPECT_EQ(messages.size(), 50u);
    EXPECT_THAT(messages.front().get<std::string>(), HasSubstr("could not load the new gauge.so"));
}

// A change is adopted once the files have stayed as they are for the
// settle time, however often they are looked at meanwhile: a save is one
// reload, of the whole file.
TEST_F(ViewerApi, AChangeIsAdoptedOnceItHasSettled) {
    Open({(folder / "gauge.so").string()});
    viewer->StopWatching();
    viewer->SetSettleTime(panel::Viewer::DefaultSettle);
    Place("QAV_98_200L_Fuel_Quantity", "gauge");
    auto before = std::chrono::steady_clock::now();
    viewer->CheckForRebuilds();  // sees the change
    auto seen = std::chrono::steady_clock::now();
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    // Checked again and again within the settle time, it is not taken yet
    // (asserted only when the checks were that quick).
    if (std::chrono::steady_clock::now() - before < panel::Viewer::DefaultSettle) {
        EXPECT_THAT(State(), HasSubstr("\"name\":\"QAV_Airspeed_US_450\""));
    }
    std::this_thread::sleep_until(seen + panel::Viewer::DefaultSettle);
    viewer->CheckForRebuilds();
    std::string state = State();
    EXPECT_THAT(state, HasSubstr("\"name\":\"QAV_98_200L_Fuel_Quantity\""));
    EXPECT_THAT(state, HasSubstr("\"loads\":2"));
}

// Start-up tries the modules side by side, as many at a time as there are
// cores: two modules that hang take one time limit, not two, and each is
// named as the user's own file.
TEST_F(ViewerApi, ModulesAreTriedSideBySideAtStartUp) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: the trials take turns";
    for (const char* name : {"hang1", "hang2"})
        fs::copy_file(fs::path(GAUGE_MODULE_DIR) / "marker_module.so", folder / (std::string(name) + ".so"));
    std::string path = (folder / "panel.cfg").string();
    std::ofstream(path) << "[Window00]\nsize_mm=400,200\ngauge00=hang1!A, 0, 0\ngauge01=hang2!B, 200, 0\n";
    setenv("MARKER_SLEEP", "30", 1);
    setenv("PANELHOST_LOAD_SECONDS", "1.5", 1);
    panel::PanelSetup setup;
    setup.gauges_folder = folder.string();
    auto started = std::chrono::steady_clock::now();
    viewer = std::make_unique<panel::Viewer>(
        std::make_unique<panel::PanelLayout>(panel::LayOutPanel(panel::ReadPanelFile(path), 0, setup)));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    unsetenv("MARKER_SLEEP");
    unsetenv("PANELHOST_LOAD_SECONDS");
    EXPECT_LT(took, 2.9);
    std::vector<std::string> problems;
    for (const panel::PanelProblem& problem : viewer->Problems()) problems.push_back(problem.text);
    EXPECT_THAT(problems, testing::ElementsAre(
                              HasSubstr("cannot load module " + (folder / "hang1.so").string() + ": the file took more"),
                              HasSubstr("cannot load module " + (folder / "hang2.so").string() + ": the file took more")));
}

TEST_F(ViewerApi, AModuleSlowToLoadNeverHoldsThePageUp) {
    Open({(folder / "gauge.so").string()});
    viewer->StopWatching();  // the test checks for itself
    // A rebuild whose start-up code sleeps far past the trial's limit.
    setenv("MARKER_SLEEP", "30", 1);
    setenv("PANELHOST_LOAD_SECONDS", "1.5", 1);
    fs::copy_file(fs::path(GAUGE_MODULE_DIR) / "marker_module.so", folder / "gauge.so", fs::copy_options::overwrite_existing);
    fs::last_write_time(folder / "gauge.so", fs::last_write_time(folder / "gauge.so") + std::chrono::seconds(5));
    viewer->CheckForRebuilds();  // seen once: not yet loaded
    auto started = std::chrono::steady_clock::now();
    std::thread reload([&] { viewer->CheckForRebuilds(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Meanwhile the page is served at once.
    auto asked = std::chrono::steady_clock::now();
    std::string state = State();
    double answered = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    reload.join();
    double reloaded = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    unsetenv("MARKER_SLEEP");
    unsetenv("PANELHOST_LOAD_SECONDS");
    EXPECT_LT(answered, 0.5);
    EXPECT_THAT(state, testing::Not(HasSubstr("could not load")));  // asked while the trial ran
    EXPECT_GE(reloaded, 1.5);
    EXPECT_LT(reloaded, 10);
    state = State();
    // Named as the user's own file, not the viewer's private copy of it.
    EXPECT_THAT(state, HasSubstr("cannot load module " + (folder / "gauge.so").string() +
                                 ": the file took more than 1.5 s to load"));
    EXPECT_THAT(state, testing::Not(HasSubstr(viewer->private_folder())));
    EXPECT_THAT(state, HasSubstr("\"name\":\"QAV_Airspeed_US_450\""));
}

TEST_F(ViewerApi, OneModuleFileIsRunOnceWhateverItIsCalled) {
    fs::create_directories(folder / "sub");
    fs::create_symlink(folder / "gauge.so", folder / "alias.so");
    const std::string names[] = {(folder / "gauge.so").string(), (folder / "sub" / ".." / "gauge.so").string(),
                                 (folder / "alias.so").string()};
    for (const std::string& again : names) {
        try {
            panel::Viewer twice({(folder / "gauge.so").string(), again});
            ADD_FAILURE() << again << " was loaded a second time";
        } catch (const panel::LoadError& error) {
            EXPECT_THAT(error.what(), HasSubstr("loaded already; its gauge runs once")) << again;
        }
    }
}

TEST_F(ViewerApi, APortInUseIsAnErrorThatNamesIt) {
    Open({(folder / "gauge.so").string()});
    panel::Viewer second({ModulePath("QAV_98_200L_Fuel_Quantity")});
    try {
        second.Start(port);
        ADD_FAILURE() << "a second viewer listened on the same port";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("127.0.0.1:" + std::to_string(port) + ": the port is in use"));
    }
}

TEST_F(ViewerApi, SlowClientsCannotStarveThePage) {
    Open({(folder / "gauge.so").string()});
    // Eight connections that each send a line of a request and then wait.
    std::vector<int> slow;
    for (int i = 0; i < 8; ++i) {
        int socket = Connected(port);
        ASSERT_GE(socket, 0);
        ASSERT_GT(send(socket, "GET /api/state HTTP/1.1\r\n", 25, 0), 0);
        slow.push_back(socket);
    }
    auto start = std::chrono::steady_clock::now();
    auto answer = client->Get("/api/state");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_LT(seconds, 1.0);
    for (int socket : slow) close(socket);
}

TEST_F(ViewerApi, ARebuildThatCannotDrawLeavesTheOldGaugeRunningAndSaysWhy) {
    Open({(folder / "gauge.so").string()});
    viewer->StopWatching();
    // The module file is touched, but its bitmaps are gone.
    fs::remove_all(folder / "gauge");
    fs::last_write_time(folder / "gauge.so", fs::last_write_time(folder / "gauge.so") + std::chrono::seconds(2));
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    auto state = client->Get("/api/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
    EXPECT_THAT(state->body, HasSubstr("could not start the new gauge.so, the old one runs on: the module has no bitmap"));
    EXPECT_THAT(state->body, HasSubstr("\"state\":\"running\""));
    EXPECT_EQ(client->Get("/api/gauge.png?gauge=0")->status, 200);
    EXPECT_EQ(client->Get("/api/snapshot.png")->status, 200);
}

TEST_F(ViewerApi, APanelIsDrawnWholeAndClickedInItsDesignUnits) {
    OpenPanel();
    nlohmann::json state = StateJson();
    EXPECT_EQ(state["panel"]["width"], 720);
    EXPECT_EQ(state["panel"]["height"], 470);
    EXPECT_EQ(state["panel"]["title"], "Main Panel");
    ASSERT_EQ(state["gauges"].size(), 3u);
    EXPECT_EQ(state["gauges"][2]["name"], "ORIM_TR410");
    EXPECT_EQ(Post("/api/set", {{"name", "com_active"}, {"value", 0x1800}})->status, 200);
    // The COM knob's outer half, where the panel file puts the radio.
    auto clicked = Post("/api/panel/click", {{"x", 299.5}, {"y", 417}});
    ASSERT_EQ(clicked->status, 200);
    EXPECT_EQ(nlohmann::json::parse(clicked->body)["gauge"], 2);
    EXPECT_EQ(nlohmann::json::parse(clicked->body)["handled"], true);
    EXPECT_EQ(StateJson()["events"][0]["value"], 0x1805);
    auto cursor = client->Get("/api/panel/cursor?x=299.5&y=417");
    EXPECT_EQ(cursor->status, 200);
    EXPECT_EQ(nlohmann::json::parse(cursor->body)["area"], 27);
    EXPECT_EQ(nlohmann::json::parse(client->Get("/api/panel/cursor?x=5&y=5")->body)["area"], -1);
    // Drawn at the page's zoom, sharp rather than stretched by the browser.
    auto png = client->Get("/api/panel.png?scale=2");
    ASSERT_EQ(png->status, 200);
    // The PNG's header holds its width and height, big-endian.
    auto word = [&](size_t at) {
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) value = value << 8 | uint8_t(png->body[at + i]);
        return value;
    };
    EXPECT_EQ(word(16), 1440u);
    EXPECT_EQ(word(20), 940u);
    for (const char* bad : {"/api/panel.png?scale=9", "/api/panel.png?scale=x", "/api/panel/cursor?x=nan&y=1"})
        EXPECT_EQ(client->Get(bad)->status, 400) << bad;
}

TEST_F(ViewerApi, APanelGaugeItCannotShowIsAPlaceholderAndItsProblemIsSaidOnce) {
    std::ofstream(folder / "broken.so") << "not a module";
    struct Case {
        std::string gauge_line;
        std::string reason;   // on the placeholder
        std::string problem;  // after "FILE:3: "
    };
    const Case cases[] = {
        {"gauge00=gauge!Wrong, 0, 0", "no gauge of that name",
         "module gauge has no gauge named 'Wrong' (its gauge is 'QAV_Airspeed_US_450')"},
        {"gauge00=gauge!QAV_Airspeed_US_450, 0, 0, 100000, 10", "too large",
         "the gauge's box would be 100000 x 10 units; at most 8192 a side"},
        {"gauge00=broken!Any, 0, 0", "load failed", "cannot load module "},
        {"gauge00=missing!Any, 0, 0", "module not found", "no module missing.so in "},
    };
    std::string path = (folder / "panel.cfg").string();
    panel::PanelSetup setup;
    setup.gauges_folder = folder.string();
    for (const Case& c : cases) {
        // The panel's other gauge works all the same.
        std::ofstream(path) << "[Window00]\nsize_mm=600,200\n" << c.gauge_line
                            << "\ngauge01=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 300, 0\n";
        Place("QAV_98_200L_Fuel_Quantity", "QAV_98_200L_Fuel_Quantity");
        viewer = std::make_unique<panel::Viewer>(
            std::make_unique<panel::PanelLayout>(panel::LayOutPanel(panel::ReadPanelFile(path), 0, setup)));
        Serve();
        nlohmann::json state = StateJson();
        EXPECT_EQ(state["gauges"][0]["state"], "placeholder") << c.gauge_line;
        EXPECT_EQ(state["gauges"][0]["placeholder"], c.reason) << c.gauge_line;
        EXPECT_EQ(state["gauges"][1]["state"], "running") << c.gauge_line;
        std::vector<std::string> listed;
        for (const auto& problem : state["problems"]) listed.push_back(problem["text"].get<std::string>());
        ASSERT_EQ(listed.size(), 1u) << c.gauge_line << ": " << state["problems"];
        EXPECT_THAT(listed[0], testing::StartsWith(path + ":3: " + c.problem)) << c.gauge_line;
        EXPECT_EQ(state["problems"][0]["line"], 3);
        EXPECT_EQ(state["problems"][0]["window"], 0);
        EXPECT_EQ(state["messages"].size(), 0u) << state["messages"];
        EXPECT_EQ(client->Get("/api/panel.png")->status, 200) << c.gauge_line;
        EXPECT_EQ(client->Get("/api/gauge.png?gauge=0")->status, 400) << c.gauge_line;
        viewer.reset();
    }
    // Problems found while loading and while laying out are listed
    // together, in the order of their lines.
    std::ofstream(path) << "[Window00]\nsize_mm=600,200\ngauge00=gauge!Wrong, 0, 0\ngauge01=missing!Any, 300, 0\n";
    viewer = std::make_unique<panel::Viewer>(
        std::make_unique<panel::PanelLayout>(panel::LayOutPanel(panel::ReadPanelFile(path), 0, setup)));
    Serve();
    nlohmann::json listed = StateJson()["problems"];
    ASSERT_EQ(listed.size(), 2u) << listed;
    EXPECT_THAT(listed[0]["text"].get<std::string>(), testing::StartsWith(path + ":3: module gauge has no gauge named"));
    EXPECT_THAT(listed[1]["text"].get<std::string>(), testing::StartsWith(path + ":4: no module missing.so in "));
}

TEST_F(ViewerApi, AnEditedPanelFileIsLaidOutAgainAndABrokenOneKeepsTheLastGoodPicture) {
    Place("QAV_98_200L_Fuel_Quantity", "QAV_98_200L_Fuel_Quantity");
    std::string path = (folder / "panel.cfg").string();
    auto write = [&](const std::string& text) {
        std::ofstream(path, std::ios::trunc) << text;
        // An editor's save always gives the file a new time.
        static int saves = 0;
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(++saves));
    };
    write("[Window00]\nsize_mm=400,200\ngauge00=gauge!QAV_Airspeed_US_450, 0, 0\n"
          "gauge01=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 200, 0\n");
    WatchPanel(path);
    Serve();
    Post("/api/set", {{"name", "airspeed_knots"}, {"value", 120}});
    // Moved 40 units right and made wider; the airspeed gauge runs on.
    write("[Window00]\nsize_mm=500,200\ngauge00=gauge!QAV_Airspeed_US_450, 40, 0\n"
          "gauge01=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 300, 0\n");
    viewer->CheckForRebuilds();  // seen once: an editor may still be writing
    EXPECT_EQ(StateJson()["panel"]["width"], 400);
    viewer->CheckForRebuilds();
    nlohmann::json state = StateJson();
    EXPECT_EQ(state["panel"]["width"], 500);
    EXPECT_EQ(state["gauges"][0]["loads"], 1);  // not loaded again
    EXPECT_THAT(state["messages"].dump(), HasSubstr("read " + path + " again"));
    // The picture's width, from its PNG header.
    auto picture_width = [&] {
        std::string png = client->Get("/api/panel.png")->body;
        return png.size() > 24 ? (uint8_t(png[18]) << 8 | uint8_t(png[19])) : 0;
    };
    EXPECT_EQ(picture_width(), 500);
    // A broken file: its problems are said, and the last good picture stays.
    write("[Window00]\nsize_mm=wide\n");
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    state = StateJson();
    EXPECT_EQ(state["panel"]["width"], 500);
    EXPECT_THAT(state["messages"].dump(), HasSubstr("the last good picture stays"));
    ASSERT_EQ(state["problems"].size(), 2u) << state["problems"];
    EXPECT_EQ(state["problems"][0]["text"],
              path + ":1: the window has neither a background (file=) nor a size (size_mm=)");
    EXPECT_EQ(state["problems"][1]["text"], path + ":2: bad number 'wide' for the width");
    EXPECT_EQ(picture_width(), 500);
}

// The page lists the file's problems as they are now: each once, those of
// the window shown, gone once mended, and the same to whoever asks
// (the terminal where the viewer runs).
TEST_F(ViewerApi, TheProblemsListedAreTheFilesAsItIsNowEachOnce) {
    Place("QAV_98_200L_Fuel_Quantity", "QAV_98_200L_Fuel_Quantity");
    std::string path = (folder / "panel.cfg").string();
    auto write = [&](const std::string& text, int save) { Save(path, text, save); };
    const std::string two_windows = "[Window00]\nsize_mm=400,200\ngauge00=gauge!QAV_Airspeed_US_450, 0, 0\n"
                                    "gauge01=missing!Any, 200, 0\n"
                                    "[Window01]\nsize_mm=300,300\ngauge00=gone!Any, 0, 0\n";
    write(two_windows, 1);
    WatchPanel(path);
    Serve();
    auto listed = [&] {
        std::vector<std::string> texts;
        nlohmann::json state = StateJson();
        for (const auto& problem : state["problems"])
            texts.push_back(panel::NumberedName("Window", problem["window"].get<int>()) + " " +
                            problem["text"].get<std::string>().substr(path.size()));
        return texts;
    };
    const std::string searched = " in " + folder.string();
    const std::vector<std::string> first = {"Window00 :4: no module missing.so" + searched};
    EXPECT_EQ(listed(), first);
    // Another window's, then this one's again: each once.
    ASSERT_EQ(Post("/api/panel/window", {{"window", 1}})->status, 200);
    EXPECT_EQ(listed(), std::vector<std::string>{"Window01 :7: no module gone.so" + searched});
    ASSERT_EQ(Post("/api/panel/window", {{"window", 0}})->status, 200);
    ASSERT_EQ(Post("/api/panel/window", {{"window", 0}})->status, 200);
    EXPECT_EQ(listed(), first);
    // Broken as a whole, then mended: the list follows the file.
    write("[Window00]\nsize_mm=wide\n", 2);
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Window00 :1: the window has neither a background (file=) nor a size (size_mm=)",
                                                  "Window00 :2: bad number 'wide' for the width"}));
    write("[Window00]\nsize_mm=400,200\ngauge00=gauge!QAV_Airspeed_US_450, 0, 0\n", 3);
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    EXPECT_EQ(listed(), std::vector<std::string>{});
    EXPECT_TRUE(viewer->Problems().empty());
    // A module that breaks is listed while it is broken.
    write(two_windows, 4);
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    std::vector<panel::PanelProblem> now = viewer->Problems();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].line, 4);
    EXPECT_EQ(StateJson()["problems"].size(), 1u);
}

// A gauge whose module is still placed runs on where the edited file puts
// it, with what the pilot set in it; a gauge added to the file is loaded.
TEST_F(ViewerApi, AnEditedPanelKeepsItsRunningGaugesAndLoadsTheAddedOnes) {
    Place("ORIM_TR410", "radio");
    std::string path = (folder / "panel.cfg").string();
    auto write = [&](const std::string& text, int save) { Save(path, text, save); };
    write("[Window00]\nsize_mm=400,200\ngauge00=radio!ORIM_TR410, 0, 0\n", 1);
    WatchPanel(path);
    Serve();
    // The radio's MODE button: the read-out, held by the radio alone (it
    // keeps no setting of it), turns to the bearing once it has run a cycle.
    ASSERT_EQ(Post("/api/click", {{"gauge", 0}, {"x", 250}, {"y", 120}})->status, 200);
    ASSERT_EQ(ShownOnceCycled(0, "NavModeText", "BRG"), "BRG");
    // Its problems, found while loading and while laying out, are listed
    // in the order of their lines.
    Place("QAV_98_200L_Fuel_Quantity", "fuel");
    write("[Window00]\nsize_mm=400,200\ngauge00=gauge!QAV_Airspeed_US_450, 0, 0\n"
          "gauge01=radio!ORIM_TR410, 150, 0\ngauge02=fuel!Wrong, 0, 100\ngauge03=missing!Any, 100, 100\n", 2);
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    nlohmann::json state = StateJson();
    ASSERT_EQ(state["problems"].size(), 2u) << state["problems"];
    EXPECT_THAT(state["problems"][0]["text"].get<std::string>(), testing::StartsWith(path + ":5: module fuel has no gauge named"));
    EXPECT_THAT(state["problems"][1]["text"].get<std::string>(), testing::StartsWith(path + ":6: no module missing.so"));
    EXPECT_EQ(state["messages"][0], "read " + path + " again");
    ASSERT_EQ(state["gauges"].size(), 4u);
    EXPECT_EQ(state["gauges"][0]["name"], "QAV_Airspeed_US_450");
    EXPECT_EQ(state["gauges"][0]["state"], "running");
    EXPECT_EQ(state["gauges"][1]["name"], "ORIM_TR410");
    EXPECT_EQ(state["gauges"][1]["loads"], 1);
    EXPECT_EQ(state["gauges"][1]["texts"]["NavModeText"], "BRG");
}

// The background bitmap is watched with its panel file: painted anew, it
// is shown at once.
TEST_F(ViewerApi, ARepaintedBackgroundIsShownAgain) {
    std::string back = (folder / "back.bmp").string(), path = (folder / "panel.cfg").string();
    WriteBmp(back, 40, 30, 24, {90, 80, 70}, 0);
    std::ofstream(path) << "[Window00]\nfile=back.bmp\nsize_mm=40,30\n";
    WatchPanel(path);
    Serve();
    int pictures = 0;
    auto shown = [&] {
        std::string png = (folder / ("shown" + std::to_string(++pictures) + ".png")).string();
        std::ofstream(png, std::ios::binary) << client->Get("/api/panel.png")->body;
        return panel::ReadPng(png).At(20, 15);
    };
    EXPECT_EQ(shown(), (panel::Rgb{90, 80, 70}));
    WriteBmp(back, 40, 30, 24, {10, 120, 200}, 0);
    fs::last_write_time(back, fs::last_write_time(back) + std::chrono::seconds(1));
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    EXPECT_THAT(StateJson()["messages"].dump(), HasSubstr("read " + path + " again"));
    EXPECT_EQ(shown(), (panel::Rgb{10, 120, 200}));
}

// A builder's file: CRLF line ends, comments, odd spacing and case, keys
// the host does not use, and two windows.
const char* const BuildersPanel =
    "// Our panel\r\n"
    "[Window Titles]\r\n"
    "Window00=Main\r\n"
    "Window01=Fuel\r\n"
    "\r\n"
    "[Window00]\r\n"
    "size_mm=500,200\r\n"
    "visible=1\r\n"
    "ident=MAIN ; kept\r\n"
    "GAUGE00 =  gauge!QAV_Airspeed_US_450 ,  20,\t10, 150   // airspeed\r\n"
    "gauge01=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 300, 0\r\n"
    "\r\n"
    "[Window01]\r\n"
    "size_mm=300,300\r\n"
    "position=2\r\n"
    "gauge00=QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 10, 10, 100, 100\r\n";

// The panel studio: a builder's file opened in the viewer, watched.
class PanelStudio : public ViewerApi {
protected:
    void SetUp() override {
        ViewerApi::SetUp();
        Place("QAV_98_200L_Fuel_Quantity", "QAV_98_200L_Fuel_Quantity");
        path = (folder / "panel.cfg").string();
        std::ofstream(path, std::ios::binary) << BuildersPanel;
        WatchPanel(path);
    }
    std::string Bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string path;
};

TEST_F(PanelStudio, AGaugeMovedOnThePageIsDrawnThereAndSavedIntoItsLineAlone) {
    Serve();
    nlohmann::json boxes = StateJson()["panel"]["boxes"];
    EXPECT_EQ(boxes[0]["key"], "gauge00");
    EXPECT_EQ(boxes[0]["x"], 20);
    EXPECT_EQ(boxes[0]["width"], 150);
    EXPECT_EQ(boxes[0]["given_height"], nullptr);
    // Moved 40 units right, then resized: the line keeps its key, spacing
    // and comment, and the picture shows the gauge at its new box.
    auto moved = Post("/api/panel/place", {{"gauge", 0}, {"x", 60}, {"y", 10}, {"width", 150}});
    ASSERT_EQ(moved->status, 200) << moved->body;
    EXPECT_EQ(nlohmann::json::parse(moved->body)["text"], "GAUGE00 =  gauge!QAV_Airspeed_US_450 ,  60,\t10, 150   // airspeed");
    ASSERT_EQ(Post("/api/panel/place", {{"gauge", 0}, {"x", 60}, {"y", 10}, {"width", 120}})->status, 200);
    nlohmann::json state = StateJson();
    EXPECT_EQ(state["panel"]["boxes"][0]["x"], 60);
    EXPECT_EQ(state["panel"]["boxes"][0]["width"], 120);
    ASSERT_EQ(state["panel"]["moved"].size(), 1u);
    EXPECT_EQ(state["panel"]["moved"][0]["line"], 10);
    EXPECT_EQ(Bytes(path), BuildersPanel);  // nothing written before Save
    auto saved = Post("/api/panel/save", nlohmann::json::object());
    ASSERT_EQ(saved->status, 200);
    EXPECT_EQ(nlohmann::json::parse(saved->body)["saved"], 1);
    EXPECT_EQ(StateJson()["messages"][0],
              "saved 1 changed line to " + path + "; the file as it was is " + path +
                  ".bak, and as it was before panelhost first changed it " + path + ".orig");
    std::string expected = BuildersPanel;
    std::string old_line = "GAUGE00 =  gauge!QAV_Airspeed_US_450 ,  20,\t10, 150   // airspeed";
    expected.replace(expected.find(old_line), old_line.size(), "GAUGE00 =  gauge!QAV_Airspeed_US_450 ,  60,\t10, 120   // airspeed");
    EXPECT_EQ(Bytes(path), expected);
    EXPECT_EQ(Bytes(path + ".bak"), BuildersPanel);
    EXPECT_TRUE(StateJson()["panel"]["moved"].empty());
    // Saved, the file is what the viewer shows: not read again as a change
    // made elsewhere, and nothing left to save.
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    EXPECT_EQ(StateJson()["panel"]["reads"], 0);
    EXPECT_EQ(Post("/api/panel/save", nlohmann::json::object())->status, 400);
}

// What the command line prints, and its exit status.
std::pair<std::string, int> RunPanelhost(const std::vector<std::string>& arguments) {
    std::string command = std::string("'") + PANELHOST_PROGRAM + "'";
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
    int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// One table of edits for both routes, `panelhost panel set` and the page's
// place and Save: only the numbers given change, each where it stands, and
// a refusal leaves the file and its backups as they were.
TEST_F(PanelStudio, BothRoutesChangeOnlyTheNumbersGiven) {
    viewer.reset();
    const char* keys[] = {"x", "y", "width", "height"};
    for (const GaugeLineEdit& row : GaugeLineEdits()) {
        const std::string before = "[Window00]\r\nsize_mm=400,300\r\n" + row.before + "\r\n// the end\r\n";
        std::string after = before;
        if (!row.after.empty()) after.replace(after.find(row.before), row.before.size(), row.after);
        for (bool page : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (page ? ", on the page" : ", panel set"));
            fs::remove(path + ".bak");
            fs::remove(path + ".orig");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << before;
            std::string said;
            if (page) {
                WatchPanel(path);
                Serve();
                nlohmann::json place = {{"gauge", 0}};
                for (size_t i = 0; i < row.numbers.size(); ++i) place[keys[i]] = nlohmann::json::parse(row.numbers[i]);
                auto placed = Post("/api/panel/place", place);
                said = placed->body;
                if (placed->status == 200) said += Post("/api/panel/save", nlohmann::json::object())->body;
                viewer.reset();
            } else {
                std::vector<std::string> arguments = {"panel", "set", path, "gauge00"};
                arguments.insert(arguments.end(), row.numbers.begin(), row.numbers.end());
                auto [output, status] = RunPanelhost(arguments);
                said = output;
                // A number that is no whole one is a usage error; a line
                // that cannot be edited, work that could not be done.
                EXPECT_EQ(status, row.after.empty() ? (std::string(row.reason) == "whole number" ? 2 : 3) : 0)
                    << output;
            }
            EXPECT_EQ(Bytes(path), after) << said;
            if (row.after.empty()) {
                EXPECT_THAT(said, HasSubstr(row.reason));
                EXPECT_FALSE(fs::exists(path + ".bak"));
                EXPECT_FALSE(fs::exists(path + ".orig"));
            } else {
                EXPECT_EQ(Bytes(path + ".bak"), before);
                EXPECT_EQ(Bytes(path + ".orig"), before);
            }
        }
    }
}

TEST_F(PanelStudio, ASaveIsRefusedWhenTheFileChangedOnDiskAndTheChangeIsKept) {
    Serve();
    ASSERT_EQ(Post("/api/panel/place", {{"gauge", 1}, {"x", 310}, {"y", 5}})->status, 200);
    std::string elsewhere = std::string(BuildersPanel) + "// edited elsewhere\r\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << elsewhere;
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    viewer->CheckForRebuilds();
    viewer->CheckForRebuilds();
    nlohmann::json state = StateJson();
    EXPECT_TRUE(state["panel"]["changed_on_disk"]);
    EXPECT_EQ(state["panel"]["boxes"][1]["x"], 310);  // the move stays on the page
    EXPECT_THAT(state["messages"].dump(), HasSubstr("changed on disk"));
    auto refused = Post("/api/panel/save", nlohmann::json::object());
    EXPECT_EQ(refused->status, 409);
    EXPECT_THAT(refused->body, HasSubstr("changed"));
    EXPECT_EQ(Bytes(path), elsewhere);
    EXPECT_FALSE(fs::exists(path + ".bak"));
    // Discarded, the page shows the file as it now is.
    ASSERT_EQ(Post("/api/panel/discard", nlohmann::json::object())->status, 200);
    state = StateJson();
    EXPECT_EQ(state["panel"]["boxes"][1]["x"], 300);
    EXPECT_TRUE(state["panel"]["moved"].empty());
    EXPECT_FALSE(state["panel"]["changed_on_disk"]);
}

// A file changed on disk and then put back as it was may take the moves
// again, and is then no longer said to have changed.
TEST_F(PanelStudio, AFileChangedOnDiskAndPutBackTakesTheMoves) {
    Serve();
    ASSERT_EQ(Post("/api/panel/place", {{"gauge", 1}, {"x", 310}, {"y", 5}})->status, 200);
    int saves = 0;
    auto write = [&](const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5 * ++saves));
        viewer->CheckForRebuilds();
        viewer->CheckForRebuilds();
    };
    write(std::string(BuildersPanel) + "// edited elsewhere\r\n");
    EXPECT_TRUE(StateJson()["panel"]["changed_on_disk"]);
    write(BuildersPanel);
    ASSERT_EQ(Post("/api/panel/save", nlohmann::json::object())->status, 200);
    EXPECT_FALSE(StateJson()["panel"]["changed_on_disk"]);
    EXPECT_THAT(Bytes(path), HasSubstr("QAV_98_200L_Fuel_Quantity!QAV_98_200L_Fuel_Quantity, 310, 5"));
}

// The same for the panel file: a change seen once, then the file as it
// was, then the change again (the very same time and size) is read only
// when a second check in a row sees it.
TEST_F(PanelStudio, AFileChangedBackBetweenTwoChecksIsWaitedForAgain) {
    Serve();
    const auto original = fs::last_write_time(path);
    std::string wider = std::string(BuildersPanel);
    wider.replace(wider.find("size_mm=500,200"), 15, "size_mm=600,200");
    auto write = [&](const std::string& text, fs::file_time_type time) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        fs::last_write_time(path, time);
        viewer->CheckForRebuilds();
    };
    write(wider, original + std::chrono::seconds(5));
    write(BuildersPanel, original);
    write(wider, original + std::chrono::seconds(5));
    EXPECT_EQ(StateJson()["panel"]["width"], 500);
    viewer->CheckForRebuilds();
    EXPECT_EQ(StateJson()["panel"]["width"], 600);
}

TEST_F(PanelStudio, AReadOnlyViewerMovesGaugesButNeverSaves) {
    viewer->ReadOnly();
    Serve();
    ASSERT_EQ(Post("/api/panel/place", {{"gauge", 0}, {"x", 0}, {"y", 0}})->status, 200);
    auto refused = Post("/api/panel/save", nlohmann::json::object());
    EXPECT_EQ(refused->status, 409);
    EXPECT_THAT(refused->body, HasSubstr("--read-only"));
    EXPECT_EQ(Bytes(path), BuildersPanel);
    EXPECT_TRUE(StateJson()["panel"]["read_only"]);
}

TEST_F(PanelStudio, ThePickerSwitchesWindowsAndTheScreenShowsTheVisibleOnes) {
    viewer->DrawScreenWith(PANELHOST_PROGRAM, 320, 240);
    Serve();
    nlohmann::json windows = StateJson()["panel"]["windows"];
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1]["number"], 1);
    EXPECT_EQ(windows[1]["title"], "Fuel");
    EXPECT_EQ(windows[1]["visible"], false);
    // Unsaved moves hold the window, so that they are not lost.
    ASSERT_EQ(Post("/api/panel/place", {{"gauge", 1}, {"x", 310}, {"y", 5}})->status, 200);
    EXPECT_EQ(Post("/api/panel/window", {{"window", 1}})->status, 409);
    ASSERT_EQ(Post("/api/panel/discard", nlohmann::json::object())->status, 200);
    ASSERT_EQ(Post("/api/panel/window", {{"window", 1}})->status, 200);
    nlohmann::json state = StateJson();
    EXPECT_EQ(state["panel"]["window"], 1);
    EXPECT_EQ(state["panel"]["title"], "Fuel");
    ASSERT_EQ(state["gauges"].size(), 1u);
    EXPECT_EQ(state["gauges"][0]["name"], "QAV_98_200L_Fuel_Quantity");
    EXPECT_EQ(state["gauges"][0]["loads"], 1);  // ran on from the other window
    EXPECT_EQ(state["panel"]["boxes"][0]["width"], 100);
    for (double window : {7.0, -1.0, 1.5, 1e12}) EXPECT_EQ(Post("/api/panel/window", {{"window", window}})->status, 400) << window;
    for (double gauge : {7.0, -1.0, 0.5, 1e12})
        EXPECT_EQ(Post("/api/panel/place", {{"gauge", gauge}, {"x", 0}, {"y", 0}})->status, 400) << gauge;
    // The screen: exactly its size, the one visible window at its cell
    // (the top left) scaled by 320/1024, and the sky elsewhere.
    auto screen = client->Get("/api/screen.png");
    ASSERT_EQ(screen->status, 200) << screen->body;
    std::ofstream(folder / "screen.png", std::ios::binary) << screen->body;
    panel::Canvas picture = panel::ReadPng((folder / "screen.png").string());
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    const panel::Rgb sky{118, 168, 222};
    EXPECT_NE(picture.At(0, 0), sky);
    EXPECT_NE(picture.At(155, 61), sky);    // 500 x 200 units are 156 x 62 pixels
    EXPECT_EQ(picture.At(157, 10), sky);
    EXPECT_EQ(picture.At(10, 63), sky);
    EXPECT_EQ(picture.At(319, 239), sky);
}

// The screen is drawn by a program apart: when it fails, or leaves no
// picture, the page is told so, never shown what it may have left.
TEST_F(PanelStudio, AScreenThatWasNotDrawnIsSaidSo) {
    std::string program = (folder / "draws_screens").string();
    viewer->DrawScreenWith(program, 320, 240);
    Serve();
    struct Case {
        const char* script;  // its seventh argument is the picture to write
        const char* said;
    };
    const Case cases[] = {
        {"printf 'part of a picture' > \"$7\"; exit 2", "ended with 2"},
        {"exit 0", "ended with 0"},
    };
    for (const Case& c : cases) {
        std::ofstream(program, std::ios::trunc) << "#!/bin/sh\n" << c.script << "\n";
        fs::permissions(program, fs::perms::owner_all);
        auto screen = client->Get("/api/screen.png");
        EXPECT_EQ(screen->status, 500) << c.script;
        EXPECT_THAT(screen->body, HasSubstr("the screen could not be drawn: " + program + " render --screen " + c.said))
            << c.script;
    }
}

TEST_F(ViewerApi, WithoutAPanelThePanelRoutesSaySo) {
    Open({(folder / "gauge.so").string()});
    auto answer = client->Get("/api/panel.png");
    EXPECT_EQ(answer->status, 400);
    EXPECT_THAT(answer->body, HasSubstr("the viewer shows no panel"));
    EXPECT_EQ(Post("/api/panel/click", {{"x", 1}, {"y", 1}})->status, 400);
    EXPECT_EQ(StateJson()["panel"], nullptr);
}

TEST_F(ViewerApi, ARecordingRunsFromOneClickToTheNextAndIsOfferedAsAGif) {
    Open({(folder / "gauge.so").string()});
    EXPECT_EQ(client->Get("/api/recording.gif")->status, 400);  // nothing yet
    EXPECT_EQ(Post("/api/record", {{"action", "stop"}})->status, 400);
    ASSERT_EQ(Post("/api/record", {{"action", "start"}})->status, 200);
    EXPECT_EQ(Post("/api/record", {{"action", "start"}})->status, 400);
    EXPECT_TRUE(StateJson()["recording"]["active"]);
    Post("/api/set", {{"name", "airspeed_knots"}, {"value", 150}});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(Post("/api/record", {{"action", "stop"}})->status, 200);
    nlohmann::json recording = StateJson()["recording"];
    EXPECT_FALSE(recording["active"]);
    EXPECT_TRUE(recording["ready"]);
    auto gif = client->Get("/api/recording.gif");
    ASSERT_EQ(gif->status, 200);
    EXPECT_EQ(gif->get_header_value("Content-Type"), "image/gif");
    EXPECT_THAT(gif->get_header_value("Content-Disposition"), HasSubstr("recording.gif"));
    EXPECT_EQ(gif->body.substr(0, 6), "GIF89a");
    EXPECT_THAT(StateJson()["messages"][0].get<std::string>(), HasSubstr("the GIF is ready to download"));
    EXPECT_EQ(Post("/api/record", {{"action", "pause"}})->status, 400);
}

}  // namespace
