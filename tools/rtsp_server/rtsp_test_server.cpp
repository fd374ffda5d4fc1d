// rtsp-test-server: the RTSP peer of the client tests (its options: kHelp below).
#include "pyro_cli.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kHelp[] =
    "rtsp-test-server - the RTSP peer of the client tests\n"
    "\n"
    "Serves an H.264 test pattern at rtsp://127.0.0.1:PORT/camera1, only on 127.0.0.1, for a bounded time.\n"
    "Every session gets its own stream.\n"
    "\n"
    "  --port P          0 picks a free port; the bound one is on the \"RTSP ready on <url>\" line\n"
    "  --size WxH --fps F\n"
    "  --user U --password P [--auth digest|basic]   credentials required\n"
    "  --silent-after S  each session stops sending data S seconds in, its session staying open\n"
    "  --frames N        each session's stream ends after N frames (end of stream, RTCP BYE)\n"
    "  --codec C         h264 (default) or jpeg (RTP/JPEG: a video codec other than H.264 and H.265)\n"
    "  --no-framerate    the description states no frame rate (no a=framerate), as some cameras send it\n"
    "  --seconds S       the server ends after S seconds (default 120)\n";

// frames at -1 leaves the test pattern endless, since it goes straight into num-buffers;
// silentAfter and seconds at 0 or below set no timer. The port stays text because the server takes
// its service as a string. main passes the address of its instance to onConfigure, so that
// instance must live until the main loop has ended.
struct Options {
    std::string port = "0", size = "320x240", user, password, auth = "digest", codec = "h264";
    int fps = 25, frames = -1;
    bool statesFramerate = true;
    double silentAfter = 0, seconds = 120;
};

// Runs once per timer: the valve drops what reaches it from now on, while the pipeline and the
// session stay up. The timer owns a reference to the valve, released here, so the element still
// exists if its session ended before the timer fired.
gboolean goSilent(gpointer gate) {
    g_object_set(G_OBJECT(gate), "drop", TRUE, nullptr);
    std::printf("silent\n");
    std::fflush(stdout);
    gst_object_unref(GST_OBJECT(gate));
    return G_SOURCE_REMOVE;
}

// Called for each media the factory builds. As the factory is not shared, every session has its
// own valve and its own countdown, which starts when its media is configured and not when the
// server starts.
void onConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer user) {
    const auto* o = static_cast<const Options*>(user);
    if (o->silentAfter <= 0) return;
    GstElement* element = gst_rtsp_media_get_element(media);
    // Both lookups return a new reference. The one on the bin is dropped at once; the one on the
    // valve passes to goSilent, so it must not be released here.
    GstElement* gate = gst_bin_get_by_name(GST_BIN(element), "gate");
    gst_object_unref(element);
    // Seconds become whole milliseconds: 2.5 gives 2500.
    if (gate) g_timeout_add(guint(o->silentAfter * 1000), goSilent, gate);
}

gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    if (pyro_cli_answer(argc, argv, "rtsp-test-server", kHelp)) return 0;
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the current option and moves i past it, so the loop does not
        // read the value as an option: with "--port 8554" at 1, i becomes 2 and the loop goes on
        // at 3. A missing value ends the process with 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "rtsp-test-server: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port") o.port = value();
        else if (a == "--size") o.size = value();
        else if (a == "--fps") o.fps = std::atoi(value().c_str());
        else if (a == "--user") o.user = value();
        else if (a == "--password") o.password = value();
        else if (a == "--auth") o.auth = value();
        else if (a == "--silent-after") o.silentAfter = std::atof(value().c_str());
        else if (a == "--frames") o.frames = std::atoi(value().c_str());
        else if (a == "--codec") o.codec = value();
        else if (a == "--seconds") o.seconds = std::atof(value().c_str());
        else if (a == "--no-framerate") o.statesFramerate = false;
        else {
            std::fprintf(stderr, "rtsp-test-server: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    int w = 0, h = 0;
    // Both numbers must be read: "320x240" gives 2 conversions, "320" only 1. The check on fps
    // also catches text that is no number, which atoi turns into 0.
    if (std::sscanf(o.size.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || o.fps <= 0) {
        std::fprintf(stderr, "rtsp-test-server: bad --size or --fps\n");
        return 2;
    }
    // Has to come before GStreamer starts, as GIO chooses its proxy resolver on first use and then
    // keeps it; this one always connects directly.
    setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
    gst_init(&argc, &argv);
    char encode[384];
    // The gop size equals the frame rate, so a key frame comes once a second, and
    // config-interval=-1 repeats the parameter sets with each one. Two element names matter
    // elsewhere: onConfigure looks up "gate", and the RTSP server finds the stream to send by
    // "pay0".
    if (o.codec == "h264") {
        std::snprintf(encode, sizeof encode,
                      "openh264enc complexity=low bitrate=4000000 gop-size=%d ! video/x-h264,profile=constrained-baseline "
                      "! h264parse config-interval=-1 %s! valve name=gate drop=false ! rtph264pay name=pay0 pt=96",
                      o.fps,
                      // The payloader states the rate it is given; a variable rate (0/1) it leaves out.
                      o.statesFramerate ? "" : "! capssetter caps=video/x-h264,framerate=(fraction)0/1 ");
    } else if (o.codec == "jpeg") {
        // Keeps the names gate and pay0, so silence and streaming work as for H.264. 26 is the
        // static RTP payload type of JPEG, while H.264 needs a dynamic one such as 96.
        std::snprintf(encode, sizeof encode, "jpegenc ! valve name=gate drop=false ! rtpjpegpay name=pay0 pt=26");
    } else {
        std::fprintf(stderr, "rtsp-test-server: unknown --codec %s\n", o.codec.c_str());
        return 2;
    }
    char launch[1024];
    // The parentheses make the pipeline a bin, the element onConfigure searches. A live source
    // produces frames in real time instead of as fast as the encoder takes them. With the defaults
    // the caps read width=320,height=240,framerate=25/1.
    std::snprintf(launch, sizeof launch,
                  "( videotestsrc is-live=true pattern=smpte num-buffers=%d "
                  "! video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! %s )",
                  o.frames, w, h, o.fps, encode);

    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, o.port.c_str());
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch);
    // A shared media would serve all clients from one pipeline, so the frame count and the silence
    // timer would no longer belong to one session.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    g_signal_connect(factory, "media-configure", G_CALLBACK(onConfigure), &o);
    // Without a user name no auth object is set and everybody may connect. Otherwise the
    // credentials map to a token with the role "user", and the factory must grant that same role
    // access and construction below, or a client with the right password would still be refused.
    if (!o.user.empty()) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
        if (o.auth == "basic") {
            gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_BASIC);
            gchar* basic = gst_rtsp_auth_make_basic(o.user.c_str(), o.password.c_str());
            gst_rtsp_auth_add_basic(auth, basic, token);
            g_free(basic);
        } else {
            gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
            gst_rtsp_auth_add_digest(auth, o.user.c_str(), o.password.c_str(), token);
        }
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    // The mount points take over the reference to the factory, so it is not released here.
    gst_rtsp_mount_points_add_factory(mounts, "/camera1", factory);
    g_object_unref(mounts);
    // Attaches to the default main context, the one the loop below runs. The address, port,
    // credentials and mount are set before it, because clients can connect from here on.
    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        std::fprintf(stderr, "rtsp-test-server: cannot bind port %s\n", o.port.c_str());
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    if (o.seconds > 0) g_timeout_add(guint(o.seconds * 1000), quit, loop);
    // Printed only after attaching, when the bound port is known even if 0 was asked for. The
    // flush matters to a test reading through a pipe, where stdout is buffered and the line would
    // otherwise stay in the process.
    std::printf("RTSP ready on rtsp://127.0.0.1:%d/camera1\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_object_unref(server);
    return 0;
}
