#pragma once

// WebKitGTK, loaded when the first page is made instead of when the app starts: with
// the hundred-odd libraries it brings, linking it would hold up the first frame of
// every start, most of which show no page. The app calls WebKit's functions through
// this table (`webkit().webkit_web_view_new()`), named and typed as WebKit declares them.

#include <webkit/webkit.h>

namespace lumbra {

// Every WebKit function the app calls.
#define LUMBRA_WEBKIT_FUNCTIONS(X) \
    X(jsc_value_is_null) \
    X(jsc_value_is_string) \
    X(jsc_value_is_undefined) \
    X(jsc_value_to_json) \
    X(jsc_value_to_string) \
    X(webkit_back_forward_list_get_back_list) \
    X(webkit_back_forward_list_get_current_item) \
    X(webkit_back_forward_list_get_forward_list) \
    X(webkit_back_forward_list_item_get_original_uri) \
    X(webkit_back_forward_list_item_get_uri) \
    X(webkit_download_cancel) \
    X(webkit_download_get_web_view) \
    X(webkit_navigation_action_get_navigation_type) \
    X(webkit_navigation_action_get_request) \
    X(webkit_navigation_policy_decision_get_navigation_action) \
    X(webkit_navigation_policy_decision_get_type) \
    X(webkit_network_error_quark) \
    X(webkit_policy_decision_ignore) \
    X(webkit_policy_decision_use) \
    X(webkit_policy_error_quark) \
    X(webkit_response_policy_decision_get_request) \
    X(webkit_response_policy_decision_get_type) \
    X(webkit_response_policy_decision_is_main_frame_main_resource) \
    X(webkit_script_dialog_close) \
    X(webkit_script_dialog_confirm_set_confirmed) \
    X(webkit_script_dialog_get_dialog_type) \
    X(webkit_script_dialog_get_message) \
    X(webkit_script_dialog_prompt_get_default_text) \
    X(webkit_script_dialog_prompt_set_text) \
    X(webkit_script_dialog_ref) \
    X(webkit_script_dialog_unref) \
    X(webkit_security_manager_register_uri_scheme_as_cors_enabled) \
    X(webkit_security_manager_register_uri_scheme_as_display_isolated) \
    X(webkit_security_manager_register_uri_scheme_as_secure) \
    X(webkit_settings_set_enable_developer_extras) \
    X(webkit_uri_request_get_uri) \
    X(webkit_uri_scheme_request_finish_error) \
    X(webkit_uri_scheme_request_finish_with_response) \
    X(webkit_uri_scheme_request_get_scheme) \
    X(webkit_uri_scheme_request_get_uri) \
    X(webkit_uri_scheme_request_get_web_view) \
    X(webkit_uri_scheme_response_new) \
    X(webkit_uri_scheme_response_set_content_type) \
    X(webkit_uri_scheme_response_set_http_headers) \
    X(webkit_uri_scheme_response_set_status) \
    X(webkit_user_content_manager_add_script) \
    X(webkit_user_content_manager_add_style_sheet) \
    X(webkit_user_content_manager_new) \
    X(webkit_user_content_manager_register_script_message_handler) \
    X(webkit_user_content_manager_remove_all_style_sheets) \
    X(webkit_user_content_manager_remove_script) \
    X(webkit_user_content_manager_unregister_script_message_handler) \
    X(webkit_user_script_new) \
    X(webkit_user_script_new_for_world) \
    X(webkit_user_script_unref) \
    X(webkit_user_style_sheet_new) \
    X(webkit_user_style_sheet_unref) \
    X(webkit_web_context_get_security_manager) \
    X(webkit_web_context_register_uri_scheme) \
    X(webkit_web_view_call_async_javascript_function) \
    X(webkit_web_view_call_async_javascript_function_finish) \
    X(webkit_web_view_can_go_back) \
    X(webkit_web_view_can_go_forward) \
    X(webkit_web_view_evaluate_javascript) \
    X(webkit_web_view_evaluate_javascript_finish) \
    X(webkit_web_view_get_back_forward_list) \
    X(webkit_web_view_get_context) \
    X(webkit_web_view_get_network_session) \
    X(webkit_web_view_get_settings) \
    X(webkit_web_view_get_snapshot) \
    X(webkit_web_view_get_snapshot_finish) \
    X(webkit_web_view_get_title) \
    X(webkit_web_view_get_type) \
    X(webkit_web_view_get_uri) \
    X(webkit_web_view_get_user_content_manager) \
    X(webkit_web_view_go_back) \
    X(webkit_web_view_go_forward) \
    X(webkit_web_view_is_loading) \
    X(webkit_web_view_load_alternate_html) \
    X(webkit_web_view_load_uri) \
    X(webkit_web_view_new) \
    X(webkit_web_view_reload) \
    X(webkit_web_view_stop_loading) \
    X(webkit_web_view_terminate_web_process)

// The loaded library: a pointer to each of those functions.
struct WebKitLibrary {
#define LUMBRA_WEBKIT_POINTER(name) decltype(&::name) name = nullptr;
    LUMBRA_WEBKIT_FUNCTIONS(LUMBRA_WEBKIT_POINTER)
#undef LUMBRA_WEBKIT_POINTER
};

// The functions, the library loaded on the first call; a WebKitGTK that can't be loaded
// or lacks one of them ends the app with the reason, as a missing library would have.
const WebKitLibrary& webkit();

// WebKit's checked casts, whose macros call the types' functions directly.
inline WebKitWebView* asWebView(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, webkit().webkit_web_view_get_type(), WebKitWebView);
}
inline WebKitNavigationPolicyDecision* asNavigationDecision(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, webkit().webkit_navigation_policy_decision_get_type(),
                                      WebKitNavigationPolicyDecision);
}
inline WebKitResponsePolicyDecision* asResponseDecision(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, webkit().webkit_response_policy_decision_get_type(),
                                      WebKitResponsePolicyDecision);
}

}  // namespace lumbra
