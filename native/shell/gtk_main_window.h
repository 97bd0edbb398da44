#pragma once

// The main window on GTK: a toplevel holding one web view. Its MainWindow operations may be
// called from any thread; each queues its work to the UI thread and returns. Once the
// window is closed they fail, and queued work finds nothing to act on.

#include "window/shell.h"
#include "page_bridge.h"
#include "web_engine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumivane::shell {

class GtkMainWindow final : public MainWindow, public std::enable_shared_from_this<GtkMainWindow> {
public:
    struct Parts {
        GtkApplication* application;
        const WebEngine& engine;
        const PageBridge& bridge;
        PageBridge::CallHandler call_handler;
        bool controlled_by_automation;
        std::function<void()> on_closed; // runs on the UI thread once the window is gone
    };

    // Builds, fills and (when the settings say so) shows the window; UI thread only.
    static Result<std::shared_ptr<GtkMainWindow>> create(Parts parts, MainWindowSettings settings);

    Result<void> navigate(const std::string& url) override;
    Result<void> evaluate_script(std::string script) override;
    Result<void> emit(const std::string& event, const nlohmann::json& payload) override;
    Result<void> emit_or_run(const std::string& event, const nlohmann::json& payload, std::string command) override;
    void present() override;
    Result<void> apply_cookies(std::vector<WebViewCookie> cookies) override;

    // UI thread only; nothing once the window is closed.
    WebKitWebView* web_view() const { return m_view; }
    GtkWindow* window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }

private:
    GtkMainWindow() = default;

    Result<void> post(std::function<void(GtkMainWindow&)> work);
    void load(const std::string& url);
    void apply_webview_cookies(const std::vector<WebViewCookie>& cookies);
    void cookie_batch_done();
    static void on_destroy(GtkWidget*, gpointer data);
    static void on_dispatch_answered(GObject* view, GAsyncResult* result, gpointer data);
    void run_natively(const std::string& command);

    std::atomic<bool> m_closed { false };
    GtkWidget* m_window { nullptr };
    WebKitWebView* m_view { nullptr };
    std::function<void()> m_on_closed;
    // The pages' command entry, for what the window runs where its page cannot.
    PageBridge::CallHandler m_call_handler;
    // Navigations wait for cookies queued before them, so a page opens with its session.
    int m_cookies_pending { 0 };
    std::vector<std::string> m_waiting_navigations;
};

} // namespace lumivane::shell
