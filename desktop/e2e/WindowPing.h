#pragma once
// How long another program's GUI thread keeps an X client waiting: the window manager's ping
// (_NET_WM_PING), sent to the program's top-level window every few milliseconds over a connection of the
// test's own; the toolkit answers it from its event loop, so the longest wait for an answer is the longest
// stall of that loop. The time the program's GUI thread stood ready to run while other work had the
// processors is taken off each wait (ReadyWait.h): a loaded machine's share, not the program's. Also clicks
// into the window (a button of the window's own, by its position).
#include "ReadyWait.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

class WindowPing {
public:
    using Clock = std::chrono::steady_clock;

    WindowPing()
    {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_pid = atom("_NET_WM_PID");
        // The answers go to the root window, to the clients that watch it (toolkits pick either mask).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_conn);
    }
    ~WindowPing()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }
    bool ok() const { return m_conn && !xcb_connection_has_error(m_conn); }
    xcb_connection_t* connection() const { return m_conn; }

    // The largest shown top-level window of process `pid`; false while there is none.
    bool findWindowOf(uint32_t pid)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        uint32_t best = 0;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = children[i];
            xcb_get_property_reply_t* p = xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, w, m_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool his = p && xcb_get_property_value_length(p) == 4 &&
                             *static_cast<uint32_t*>(xcb_get_property_value(p)) == pid;
            free(p);
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr);
            const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_conn, xcb_get_geometry(m_conn, w), nullptr);
            const uint32_t area = g ? uint32_t(g->width) * g->height : 0;
            free(g);
            if (his && shown && area > best) {
                best = area;
                m_window = w;
                m_process = pid;
            }
        }
        free(tree);
        return best > 0;
    }

    // One ping now; the answers that came meanwhile are taken in.
    void ping()
    {
        take();
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = m_window;
        e.type = m_protocols;
        e.data.data32[0] = m_ping;
        e.data.data32[1] = ++m_seq;
        e.data.data32[2] = m_window;
        m_sent[m_seq] = {Clock::now(), readyWaitUsOfMainThread(long(m_process))};
        xcb_send_event(m_conn, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(m_conn);
    }

    // The longest wait for an answer so far, unanswered pings counted up to now.
    long long longestMs()
    {
        take();
        long long longest = m_longestMs;
        const Sent now = {Clock::now(), readyWaitUsOfMainThread(long(m_process))};
        for (const auto& s : m_sent)
            longest = std::max(longest, waitMs(s.second, now));
        return longest;
    }
    int answered() const { return m_answered; }
    // Pings in flight are not counted: the test itself is about to stand still (a screenshot).
    void forgetPending()
    {
        take();
        m_sent.clear();
    }

    // A left click at (x, y) of the window.
    void click(int16_t x, int16_t y)
    {
        for (const uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_button_press_event_t e{};
            e.response_type = type;
            e.detail = 1;
            e.root = m_root;
            e.event = m_window;
            e.event_x = e.root_x = x;
            e.event_y = e.root_y = y;
            e.state = uint16_t(type == XCB_BUTTON_RELEASE ? int(XCB_BUTTON_MASK_1) : 0);
            e.same_screen = 1;
            xcb_send_event(m_conn, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        }
        xcb_flush(m_conn);
    }

private:
    struct Sent {
        Clock::time_point at;
        int64_t readyUs;  // the program's GUI thread's ready time then
    };
    static long long waitMs(const Sent& from, const Sent& to)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(to.at - from.at).count() -
               (to.readyUs - from.readyUs) / 1000;
    }
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    void take()
    {
        Sent now{};
        bool timed = false;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                const auto sent = m_sent.find(m->data.data32[1]);
                if (m->window == m_root && m->data.data32[0] == m_ping && sent != m_sent.end()) {
                    if (!timed)
                        now = {Clock::now(), readyWaitUsOfMainThread(long(m_process))};
                    timed = true;
                    m_longestMs = std::max(m_longestMs, waitMs(sent->second, now));
                    m_sent.erase(sent);
                    ++m_answered;
                }
            }
            free(ev);
        }
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0, m_window = 0;
    uint32_t m_process = 0;  // the program whose window it is
    xcb_atom_t m_protocols = 0, m_ping = 0, m_pid = 0;
    uint32_t m_seq = 0;
    std::map<uint32_t, Sent> m_sent;
    long long m_longestMs = 0;
    int m_answered = 0;
};
