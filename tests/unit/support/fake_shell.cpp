#include "support/fake_shell.h"

#include "state/app_state.h"

namespace lumivane::test_support {

Result<void> FakeMainWindow::navigate(const std::string& url)
{
    std::lock_guard guard(m_mutex);
    if (failure)
        return Error(*failure);
    m_navigations.push_back(url);
    return {};
}

Result<void> FakeMainWindow::evaluate_script(std::string script)
{
    std::lock_guard guard(m_mutex);
    if (failure)
        return Error(*failure);
    m_scripts.push_back(std::move(script));
    return {};
}

Result<void> FakeMainWindow::emit(const std::string&, const nlohmann::json&)
{
    return {};
}

void FakeMainWindow::present() { }

void FakeMainWindow::apply_cookies(std::vector<WebViewCookie>) { }

std::vector<std::string> FakeMainWindow::navigations() const
{
    std::lock_guard guard(m_mutex);
    return m_navigations;
}

std::vector<std::string> FakeMainWindow::scripts() const
{
    std::lock_guard guard(m_mutex);
    return m_scripts;
}

Result<void> FakeShell::build_main_window(MainWindowSettings settings)
{
    if (build_failure)
        return Error(*build_failure);
    built_settings = std::move(settings);
    window = std::make_shared<FakeMainWindow>();
    return {};
}

Result<void> FakeShell::open_with_default_handler(const std::string& url_or_path)
{
    if (opener_failure)
        return Error(*opener_failure);
    opened.push_back("default handler: " + url_or_path);
    return {};
}

Result<void> FakeShell::open_path(const std::filesystem::path& path)
{
    if (opener_failure)
        return Error(*opener_failure);
    opened.push_back("path: " + path.string());
    return {};
}

FakeShell& FakeShell::with_window()
{
    window = std::make_shared<FakeMainWindow>();
    return *this;
}

AppHandle make_app(Shell& shell, TaskRuntime& runtime)
{
    return AppHandle { std::make_shared<AppState>(nullptr, std::make_shared<FolderStore>()), &shell, &runtime };
}

} // namespace lumivane::test_support
