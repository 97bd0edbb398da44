#include "app/menu_events.h"
#include "support/fake_shell.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace lumivane;

namespace {

class MenuEvents : public testing::Test {
protected:
    test_support::FakeShell shell;
    TaskRuntime runtime;
    // Declared after shell and runtime, so it is built once both of them exist.
    AppHandle app = test_support::make_app(shell, runtime);
};

// Fails the test for any event that carries a payload, then returns the names in the order they
// were emitted.
std::vector<std::string> event_names(const test_support::FakeMainWindow& window)
{
    std::vector<std::string> names;
    for (const auto& event : window.events()) {
        EXPECT_TRUE(event.payload.is_null()) << event.name;
        names.push_back(event.name);
    }
    return names;
}

} // namespace

TEST_F(MenuEvents, each_own_item_sends_its_event_with_a_null_payload)
{
    // Item identifiers use underscores, while the event names they map to use hyphens.
    for (auto id : { "open_pdf", "go_home", "save", "save_as", "sign_out", "open_website" })
        forward_menu_event(app, id);
    EXPECT_EQ(event_names(*shell.window()), (std::vector<std::string> {
        "lumivane://menu/open-pdf",
        "lumivane://menu/go-home",
        "lumivane://menu/save",
        "lumivane://menu/save-as",
        "lumivane://menu/sign-out",
        "lumivane://menu/open-website",
    }));
    // Nothing but the events: no navigation, script or window request.
    EXPECT_EQ(shell.window()->calls(), std::vector<std::string>(6, "emit"));
}

TEST_F(MenuEvents, my_files_and_sign_out_run_their_command_where_the_page_cannot_hear_them)
{
    for (auto id : { "open_pdf", "go_home", "save", "save_as", "sign_out", "open_website" })
        forward_menu_event(app, id);
    std::vector<std::string> unheard;
    for (const auto& event : shell.window()->events())
        unheard.push_back(event.unheard_command);
    EXPECT_EQ(unheard, (std::vector<std::string> { "", "go_home", "", "", "sign_out", "" }));
}

TEST_F(MenuEvents, other_identifiers_are_ignored)
{
    test_support::LogCapture capture;
    // Matching is exact: a different case, a trailing space, an empty id, a role item such as
    // quit, or a full event name all do nothing and log nothing.
    for (auto id : { "quit", "Save", "save ", "", "undo", "lumivane://menu/save" })
        forward_menu_event(app, id);
    EXPECT_TRUE(shell.window()->calls().empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(MenuEvents, an_item_chosen_without_a_main_window_has_no_effect)
{
    // With no main window, no call reaches the window at all.
    shell.set_main_window_present(false);
    forward_menu_event(app, "save");
    EXPECT_TRUE(shell.window()->calls().empty());
}

TEST_F(MenuEvents, a_failed_emission_is_dropped_without_a_log_line)
{
    test_support::LogCapture capture;
    // From here on, the window rejects every emission with this message.
    shell.window()->fail_events("the main window is closed");
    forward_menu_event(app, "save");
    // The emission was tried once and failed; nothing else was asked of the window.
    EXPECT_EQ(shell.window()->failed_events(), std::vector<std::string> { "lumivane://menu/save" });
    EXPECT_TRUE(shell.window()->calls().empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(EmitMenuEvent, refuses_a_name_outside_the_rule_and_sends_nothing)
{
    test_support::FakeMainWindow window;
    auto refused = emit_menu_event(window, "lumivane://menu/save as");
    ASSERT_TRUE(refused.is_error());
    // The space falls outside the allowed set, and an empty name is refused too; a name mixing
    // every allowed kind of character is sent unchanged.
    EXPECT_EQ(refused.error().message(),
        "invalid event name \"lumivane://menu/save as\": only letters, digits, \"-\", \"/\", \":\" and \"_\" are allowed");
    EXPECT_TRUE(emit_menu_event(window, "").is_error());
    EXPECT_TRUE(window.events().empty());

    ASSERT_FALSE(emit_menu_event(window, "Menu_2:a/b-c").is_error());
    ASSERT_EQ(window.events().size(), 1u);
    EXPECT_EQ(window.events()[0].name, "Menu_2:a/b-c");
}

TEST(MenuEventTable, covers_exactly_the_own_items_of_the_menu)
{
    // Own items are collected in menu order, so the comparison also checks that MENU_EVENTS lists
    // them in that order, with nothing extra and nothing missing.
    std::vector<std::string> own;
    for (const auto& submenu : app_menu_bar()) {
        for (const auto& item : submenu.items) {
            if (item.role == MenuRole::Own)
                own.emplace_back(item.id);
        }
    }
    std::vector<std::string> table;
    for (const auto& entry : MENU_EVENTS)
        table.emplace_back(entry.item_id);
    EXPECT_EQ(own, table);
}

TEST_F(MenuEvents, install_sets_the_menu_bar_whose_items_reach_the_pages)
{
    ASSERT_FALSE(install_app_menu(app).is_error());
    ASSERT_TRUE(shell.menu());
    // The bar has five submenus. Choosing save_as emits its event, while quit is a role item and
    // emits none, even though choosing it succeeds.
    EXPECT_EQ(shell.menu()->size(), 5u);
    ASSERT_TRUE(shell.choose_menu_item("save_as"));
    ASSERT_TRUE(shell.choose_menu_item("quit"));
    EXPECT_EQ(event_names(*shell.window()), std::vector<std::string> { "lumivane://menu/save-as" });
}
