/*
 * Defines, once, the list of tools offered to the chat model as OpenAI-style function definitions,
 * and reads the tool names back out of such a list. Small helpers in the unnamed namespace build
 * JSON Schema fragments (typed properties with an optional enum and description, arrays, nested
 * objects), and tool wraps a name, a description, the properties and an optional required list
 * into a {"type": "function", "function": {...}} entry. buildTools appends the 33 entries in a
 * fixed order and LLM_TOOLS caches the array in a function-local static;
 * LLMRequestBuilder::anthropicTools can reshape it for the other wire style. The descriptions are
 * texts written for the model, telling it when to pick each tool and how to fill its arguments.
 */
#include "llm/LLMTools.h"

#include <QJsonObject>

namespace zd {

namespace {

QString s(const char *utf8)
{
    // Literals are read as UTF-8 so that descriptions holding Chinese characters or em dashes
    // arrive intact; a Latin-1 reading would turn each of their bytes into a separate wrong
    // character.
    return QString::fromUtf8(utf8);
}

QJsonArray texts(std::initializer_list<const char *> values)
{
    // One helper serves both enum value lists and required-argument lists, each a JSON array of
    // strings in the order given.
    QJsonArray a;
    for (const char *v : values)
        a.append(s(v));
    return a;
}

// A property schema; an empty description leaves the key out.
QJsonObject prop(const char *type, const char *description = "", const QJsonArray &enumValues = {})
{
    // QJsonObject keeps its keys sorted, so the insertion order below does not change the emitted
    // JSON.
    QJsonObject p{{QStringLiteral("type"), s(type)}};
    // An empty enum list leaves the "enum" key out, giving a plain typed property.
    if (!enumValues.isEmpty())
        p.insert(QStringLiteral("enum"), enumValues);
    // description must point to a string; the default "" fails this first-character test and
    // leaves the key out.
    if (*description)
        p.insert(QStringLiteral("description"), s(description));
    return p;
}

QJsonObject str(const char *description = "")
{
    // A string property with no enum, so any text fits it.
    return prop("string", description);
}

QJsonObject oneOf(const QJsonArray &values, const char *description = "")
{
    // A string property restricted to `values`; with no description the schema holds only type and
    // enum, as in list_tables.
    return prop("string", description, values);
}

QJsonObject integer(const char *description)
{
    // Unlike str, an integer property always takes a description argument.
    return prop("integer", description);
}

QJsonObject arrayOf(const QJsonObject &items, const char *description)
{
    // The items schema is nested under "items", e.g. arrayOf(prop("number"), ...) gives an array
    // of numbers for a coordinate pair.
    QJsonObject p = prop("array", description);
    p.insert(QStringLiteral("items"), items);
    return p;
}

QJsonObject objectSchema(const QJsonObject &properties, const QJsonArray &required)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), properties},
                       {QStringLiteral("required"), required}};
}

QJsonObject tool(const char *name, const char *description, const QJsonObject &properties,
                 std::optional<QJsonArray> required)
{
    // The top-level parameters schema for one tool; `properties` may be empty, as for
    // browser_status and browser_read, which take no arguments.
    QJsonObject parameters{{QStringLiteral("type"), QStringLiteral("object")},
                           {QStringLiteral("properties"), properties}};
    // nullopt leaves "required" out entirely, for tools whose arguments are all optional, such as
    // list_open_tabs and browser_click.
    if (required)
        parameters.insert(QStringLiteral("required"), *required);
    // The outer wrapper is the OpenAI function-tool shape that anthropicTools later reads through
    // its "function" key.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("function")},
                       {QStringLiteral("function"), QJsonObject{{QStringLiteral("name"), s(name)},
                                                                {QStringLiteral("description"), s(description)},
                                                                {QStringLiteral("parameters"), parameters}}}};
}

QJsonArray buildTools()
{
    // Three enum lists shared by several tools: the four database names for the database tools,
    // the project directories for run_command and manage_custom_task, and the platform names for
    // browser_login, seller_login and platform_go. Project and platform names differ, e.g.
    // "1688_scrapper" against "1688".
    const QJsonArray databases = texts({"product_sources", "aliexpress_zadodeduv", "ebay_zadodeduv", "etsy_zadodeduv"});
    const QJsonArray projects = texts({"1688_scrapper", "aliexpress", "ebay", "etsy", "amazon"});
    const QJsonArray platforms = texts({"ebay", "amazon", "etsy", "aliexpress", "1688"});

    // The append order below is the order of LLM_TOOLS() and so of the tool list in every request.
    QJsonArray t;

    // Both arguments are required and database must be one of the four names in the shared list;
    // the statement itself is a free string.
    t.append(tool("query_database",
                  "Execute SQL on a local MySQL database. Supports SELECT, INSERT, UPDATE, DELETE, SHOW. Use for "
                  "querying data, updating records, fixing data issues. DROP/TRUNCATE are blocked for safety.",
                  {{"database", oneOf(databases, "Which database")}, {"sql", str("MySQL SELECT query")}},
                  texts({"database", "sql"})));

    // The database enum here has no description, so the property carries only its type and allowed
    // values.
    t.append(tool("list_tables", "List all tables in a local MySQL database.", {{"database", oneOf(databases)}},
                  texts({"database"})));

    // Same database enum as list_tables, plus a free table name; both required.
    t.append(tool("describe_table", "Show columns and types of a table.",
                  {{"database", oneOf(databases)}, {"table", str("Table name")}}, texts({"database", "table"})));

    // Only path is required; offset and limit are optional integers whose 1-based start and
    // default of 200 lines are told to the model in their descriptions.
    t.append(tool("read_file",
                  "Read a file from the zadodeduv project. Returns content with line numbers. Path relative to "
                  "project root.",
                  {{"path", str("File path, e.g. 1688_scrapper/src/config.ts")},
                   {"offset", integer("Start from this line number (1-based). Optional.")},
                   {"limit", integer("Max lines to read (default 200). Use for large files.")}},
                  texts({"path"})));

    // Both path and the full content are required; the description steers the model towards
    // edit_file for small changes.
    t.append(tool("write_file",
                  "Write content to a file (full replacement). Path relative to project root. Prefer edit_file for "
                  "small changes.",
                  {{"path", str("File path")}, {"content", str("Full file content")}}, texts({"path", "content"})));

    // All three arguments are required, and the description tells the model that old_text must
    // match exactly once in the file.
    t.append(tool("edit_file",
                  "Edit a file by replacing a specific text segment. More efficient than write_file for small "
                  "changes. The old_text must match exactly and be unique in the file.",
                  {{"path", str("File path relative to project root")},
                   {"old_text", str("Exact text to find and replace (must be unique in the file)")},
                   {"new_text", str("Replacement text")}},
                  texts({"path", "old_text", "new_text"})));

    // path is required yet may be the empty text, which the description names as the project root;
    // "required" only demands the key.
    t.append(tool("list_files", "List files in a directory. Path relative to project root.",
                  {{"path", str("Directory path, empty for root")}}, texts({"path"})));

    // Only pattern is required. output_mode is limited to three values, and case_insensitive is
    // built directly with prop because no boolean helper exists.
    t.append(tool(
        "search_code",
        "Search for a text/regex pattern across project files using ripgrep. Returns matching lines with file paths "
        "and line numbers. Use to find function definitions, imports, error messages, variable usage.",
        {{"pattern", str("Text or regex pattern to search for")},
         {"path", str("Directory to search in (relative to project root). Empty = entire project.")},
         {"file_pattern", str("Glob filter for file names, e.g. '*.ts' or '*.{js,json}'. Optional.")},
         {"context", integer("Number of context lines before/after each match. Optional.")},
         {"output_mode", oneOf(texts({"content", "files_with_matches", "count"}),
                               "Output mode: 'content' (default, matching lines), 'files_with_matches' (file paths "
                               "only), 'count' (match counts per file)")},
         {"case_insensitive", prop("boolean", "Case insensitive search. Default false.")},
         {"max_results", integer("Maximum results to return. Default 100.")}},
        texts({"pattern"})));

    // pattern is required, path optional, with the empty text standing for the whole project as in
    // search_code.
    t.append(tool("find_files",
                  "Find files by name pattern (glob). Returns matching file paths. Use to discover project structure.",
                  {{"pattern", str("Name pattern, e.g. '*.config.ts', 'task*.js', '.env'")},
                   {"path", str("Directory to search in (relative). Empty = entire project.")}},
                  texts({"pattern"})));

    // One required argument, an array whose items are objects that each need path, old_text and
    // new_text, so a single call can carry edits for several files.
    t.append(tool("multi_edit",
                  "Apply multiple edits to one or more files in a single call. Each edit is an old_text/new_text "
                  "replacement. More efficient than calling edit_file multiple times for refactoring.",
                  {{"edits", arrayOf(objectSchema({{"path", str("File path relative to project root")},
                                                   {"old_text", str("Exact text to find (must be unique)")},
                                                   {"new_text", str("Replacement text")}},
                                                  texts({"path", "old_text", "new_text"})),
                                     "Array of edits to apply")}},
                  texts({"edits"})));

    t.append(
        tool("todo_write",
             "Create or update a task progress list. Use for multi-step tasks (3+ steps) to track progress. The "
             "todo list is displayed in the UI so the user can see what you are doing.",
             {{"todos",
               arrayOf(objectSchema({{"content", str("Task description (imperative form, e.g. 'Fix the "
                                                     "bug')")},
                                     {"status", oneOf(texts({"pending", "in_progress", "completed"}), "Task status")}},
                                    texts({"content", "status"})),
                       "Full todo list — replaces previous list")}},
             texts({"todos"})));

    // A single required url argument; the description tells the model that the page comes back as
    // plain text.
    t.append(tool("web_fetch",
                  "Fetch content from a URL and return as text. Use for reading documentation, API docs, error "
                  "pages, web content. HTML is stripped to plain text.",
                  {{"url", str("Full URL to fetch")}}, texts({"url"})));

    // A single required query; its description asks for search-engine phrasing and shows a site:
    // filter for limiting results to one domain.
    t.append(tool("web_search",
                  "Search the web. Returns top 5-10 results with title + URL + snippet. Use for finding "
                  "documentation, policy pages, error explanations, current information. Follow up with web_fetch on "
                  "the best result to read its content.",
                  {{"query", str("Search query — phrase it like a Google search, not a question. To restrict the "
                                 "results to one domain, add a site: filter with that domain, e.g. "
                                 "'site:developer.ebay.com inventory api'.")}},
                  texts({"query"})));

    // project takes a directory name from the shared project list, not a platform name; both
    // arguments are required.
    t.append(tool("run_command",
                  "Run a shell command in a project directory. 5-minute timeout. For: build, git, npm, file "
                  "operations. Note: commands requiring interactive input (sudo password, confirmations) will hang — "
                  "avoid them.",
                  {{"project", oneOf(projects, "Project directory")}, {"command", str("Shell command")}},
                  texts({"project", "command"})));

    // task_name must be one of 19 fixed pipeline names and is the only required argument; args is
    // a free object with no listed properties, so the schema accepts any keys, and the description
    // names the ones the model may use.
    t.append(tool(
        "run_task", "Run a pipeline task. Same as clicking Run Task in the UI.",
        {{"task_name", oneOf(texts({"task1-discover", "task1b-brand-prefilter", "task2-scrape-details",
                                    "task3-image-check", "task4-translate", "task5-ae-enrich", "task8-brand-verify",
                                    "task8b-auto-verify", "aliexpress-excel-gen", "ae-templates-sync",
                                    "ae-bulk-upload-publish", "ebay-import", "ebay-csv-gen", "ebay-list", "etsy-import",
                                    "etsy-optimize", "etsy-draft", "amazon-excel-gen", "sync-brands"}))},
         {"args", prop("object", "Task args: limit, category, all-blue-ocean, dry-run")}},
        texts({"task_name"})));

    // No required list at all, so an empty call fits; url_contains is an optional filter.
    t.append(tool("list_open_tabs",
                  "List all open Chrome tabs. Returns tabId, url, title, and active status for each tab. Use to find "
                  "a specific tab (e.g. a Wangwang chat, eBay page) before using computer or browser tools on it. "
                  "Requires in-chrome extension to be connected.",
                  {{"url_contains", str("Optional filter — only return tabs whose URL contains this string")}},
                  std::nullopt));

    // Only action is required. The schema does not tie coordinate, end_coordinate, text, key or
    // scroll fields to particular actions, so the description and the per-field notes carry which
    // field goes with which action.
    t.append(tool(
        "computer",
        "Control the user's real Chrome browser at the PIXEL level — click, type, scroll, drag, press keys, or take a "
        "screenshot. Screenshots are annotated: every visible interactive element carries an orange numbered badge, "
        "and each screenshot comes with an element index that lists every number with its tag, label and (x,y) "
        "coordinate. To click an element, use the (x,y) coordinate listed for it in the element index — NEVER guess "
        "coordinates from the picture. A left_click always returns ok:true, even when it hits empty space, so take a "
        "screenshot after every click to see what really happened. tabId may be omitted after browser_go (the tab it "
        "opened is used).",
        {{"tabId", integer("Target Chrome tab ID (from list_open_tabs or browser_go result)")},
         {"action", oneOf(texts({"screenshot", "left_click", "right_click", "middle_click", "double_click",
                                 "mouse_move", "left_click_drag", "type", "key", "scroll"}),
                          "Action to perform")},
         {"coordinate", arrayOf(prop("number"), "[x, y] pixel coordinate for position-based actions")},
         {"end_coordinate", arrayOf(prop("number"), "[x, y] end position for left_click_drag")},
         {"text", str("Text to type (for action=type)")},
         {"key", str("Key or combo to press, e.g. 'Enter', 'ctrl+c', 'ctrl+shift+t' (for action=key)")},
         {"scroll_direction", oneOf(texts({"up", "down", "left", "right"}), "Scroll direction")},
         {"scroll_amount", integer("Number of scroll ticks (default 3)")}},
        texts({"action"})));

    // A single required url argument.
    t.append(tool("open_url", "Open a URL in the user's default browser.", {{"url", str("Full URL to open")}},
                  texts({"url"})));

    // No arguments; the description tells the model to call it before reporting the browser daemon
    // as unavailable.
    t.append(tool("browser_status",
                  "Report whether Zadodeduv in Chrome (real-browser daemon) is available. Returns the raw "
                  "diagnostic: daemon version, extension connection state, token presence and the last health error. "
                  "Call this BEFORE telling the user the daemon is unavailable — never claim \"daemon not "
                  "available\" without a browser_status result showing extension.connected=false.",
                  {}, std::nullopt));

    // platform must be one of the five shared platform names; it is the only argument.
    t.append(tool("browser_login",
                  "Open a seller dashboard for a platform. When the browser extension is connected, this navigates "
                  "the user's real, already signed-in Chrome straight to the dashboard and returns the page content "
                  "and the tab id; continue from there with browser_click_by_text and browser_type. Only when the "
                  "extension is not connected does it fall back to a separate Puppeteer login window. Prefer this "
                  "over browser_go whenever the user asks to log in to a platform or to open a seller dashboard.",
                  {{"platform", oneOf(platforms)}}, texts({"platform"})));

    // A single required url; the description lists what the result holds so the model can follow
    // up with selectors from it.
    t.append(tool("browser_go",
                  "Navigate browser to a URL. Returns page title, text content, and list of interactive elements "
                  "(links, buttons, inputs) with CSS selectors. The browser is visible on the user's screen.",
                  {{"url", str("URL to navigate to")}}, texts({"url"})));

    // No arguments: it reads whichever page is current.
    t.append(tool("browser_read",
                  "Read the current browser page content. Returns title, URL, visible text, and all interactive "
                  "elements with their CSS selectors. Use to understand page structure before clicking or typing.",
                  {}, std::nullopt));

    // selector and text are alternatives, so the schema requires neither and leaves the choice to
    // the model.
    t.append(tool("browser_click",
                  "Click an element in the browser by CSS selector. Prefer browser_click_by_text for React-rendered "
                  "pages (eBay Seller Hub, Seller Central, Etsy) where class names are unstable.",
                  {{"selector", str("CSS selector of element to click (from browser_read results)")},
                   {"text", str("Visible text of element to click (alternative to selector)")}},
                  std::nullopt));

    // Only text is required; tag narrows the search and nth picks among equal matches, starting at
    // 0.
    t.append(tool("browser_click_by_text",
                  "Click a button/link/menu item by its visible text. It walks the DOM including open shadow roots, "
                  "so it works on eBay Seller Hub (Katal), Amazon Seller Central and Etsy, where CSS selectors "
                  "usually fail. Prefer it over browser_click for any button a user would press. The match is a "
                  "case-insensitive substring match.",
                  {{"text", str("Visible text of the element to click, e.g. 'Edit', 'Revise', 'Save'")},
                   {"tag", str("Optional tag filter, e.g. 'button', 'a'. Omit to search all clickable roles.")},
                   {"nth", integer("Index when multiple elements share the text. Defaults to 0 (first / shortest "
                                   "label).")}},
                  texts({"text"})));

    // Only value is required; selector and nearLabel are alternative ways to find the input and
    // submitText replaces the default button text. The description makes dialogOpen the sign of
    // success or failure.
    t.append(tool("browser_fill_submit",
                  "ATOMIC fill-and-submit for a single-field modal or inline-edit dialog (e.g. eBay 'Edit quantity', "
                  "'Edit price'). It finds the input (by CSS selector or by the text near it), sets its value in a "
                  "way React-rendered forms accept, clicks the submit button (default text 'Submit'; pass "
                  "submitText for others such as 'Save' or '保存'), waits for the page to settle and returns a "
                  "ground-truth snapshot: whether the dialog is still open (dialogOpen), the new URL, the dialog "
                  "content and the head of the page text. Use it INSTEAD of browser_type followed by "
                  "browser_click_by_text whenever you change a value inside a dialog. A response with dialogOpen "
                  "still true means the submit FAILED — never report it as a success.",
                  {{"value", str("The value to type into the input (e.g. '2')")},
                   {"selector", str("Optional CSS selector of the input, if you know it")},
                   {"nearLabel", str("Text near the input, e.g. 'Quantity', 'Price'. Use this when selector is "
                                     "unstable.")},
                   {"submitText", str("Visible text of the submit button. Default 'Submit'. Case-insensitive "
                                      "substring.")}},
                  texts({"value"})));

    // Both selector and text are required.
    t.append(tool("browser_type", "Type text into an input field in the browser. Clears existing content first.",
                  {{"selector", str("CSS selector of the input field")}, {"text", str("Text to type")}},
                  texts({"selector", "text"})));

    // A single required code argument run in the page.
    t.append(tool("browser_js",
                  "Execute JavaScript code on the current browser page. Returns the result. Use for complex "
                  "interactions or data extraction.",
                  {{"code", str("JavaScript code to execute in page context")}}, texts({"code"})));

    // platform is narrowed to two values here, not the shared five-platform list; the description
    // holds Chinese text, which s() reads as UTF-8.
    t.append(tool("platform_upload_csv",
                  "ATOMIC CSV/TSV upload to a marketplace. In one call it reads the local file, opens the platform's "
                  "bulk-upload page, injects the file through DataTransfer, force-enables the submit button and "
                  "clicks it. ALWAYS use this for a CSV/TSV upload to eBay or Amazon. Writing click instructions for "
                  "the user (\"请点击 Choose File / 选择文件 / 找到并点击 Upload\") is a CRITICAL FAILURE: the user "
                  "never operates the file picker — Zadodeduv does. Returns success or a specific error (file not "
                  "found, upload button not found, upload too large).",
                  {{"platform", oneOf(texts({"ebay", "amazon"}),
                                      "Target platform. Etsy uses API-based listing creation, not CSV upload.")},
                   {"file_path", str("Absolute path to the CSV/TSV file. Typically the path returned by "
                                     "task5-csv-gen, e.g. /Users/.../ebay/output/ebay_relist_X.csv. Max 8 MB.")}},
                  texts({"platform", "file_path"})));

    // platform from the shared list is the only argument; the description tells the model to call
    // this before asking the user to log in.
    t.append(tool("seller_login",
                  "Atomic login for an ecommerce platform: navigates to the login page, fills the email/password "
                  "from the project's .env file (configured in Setup), and submits. Use it when a platform shows a "
                  "login wall instead of the expected page. Returns success or an error naming where the flow broke "
                  "(form not found, captcha, 2FA). On a captcha or 2FA prompt, take a screenshot and let the user "
                  "complete it by hand. NEVER ask the user to log in before you have called this tool.",
                  {{"platform", oneOf(platforms, "Target platform")}}, texts({"platform"})));

    // Only platform is required; task is limited to ten sections, and its default of orders is
    // stated only in the description, not in the schema.
    t.append(tool("platform_go",
                  "Navigate to a specific section of an ecommerce platform and return structured data. Zadodeduv "
                  "knows the exact URLs and page structure of eBay, Amazon, Etsy, AliExpress and 1688, so you never "
                  "need to work out URLs or button sequences. ALWAYS use this instead of browser_go for standard "
                  "platform tasks (orders, listings, shipping, messages, violations, analytics, upload, returns, "
                  "feedback, inventory). Returns the extracted order or listing data and a ground-truth screenshot.",
                  {{"platform", oneOf(platforms, "Target platform")},
                   {"task", oneOf(texts({"orders", "listings", "upload", "messages", "violations", "analytics",
                                         "shipping", "returns", "feedback", "inventory"}),
                                  "What to open. Default: orders")}},
                  texts({"platform"})));

    // Only action is required; which of the other fields matter depends on the action chosen, and
    // project reuses the shared project list.
    t.append(tool("manage_custom_task",
                  "Create, delete, or list custom tasks. Use action='list_all' to show ALL tasks (system + custom).",
                  {{"action", oneOf(texts({"create", "delete", "list", "list_all"}))},
                   {"name", str("Task name — use the same language as the user")},
                   {"description", str("What the task does")},
                   {"script", str("Script path, e.g. custom/scripts/my-task.js")},
                   {"project", oneOf(projects)}},
                  texts({"action"})));

    // Only action is required; steps is an array of task names in run order.
    t.append(tool("manage_pipeline", "Create, delete, list, or run pipelines (automated task sequences).",
                  {{"action", oneOf(texts({"create", "delete", "list", "run"}))},
                   {"name", str("Pipeline name — use the same language as the user")},
                   {"description", str("Pipeline description")},
                   {"steps", arrayOf(prop("string"), "Task names in order")}},
                  texts({"action"})));

    // Both task and want are required; want is limited to four values. These two arguments are
    // what CloudFallbackBridge::ask receives, and the description tells the model the cloud model
    // sees none of this conversation.
    t.append(tool("cloud_fallback",
                  "Ask the user's configured cloud frontier LLM (Claude / Qwen-plus / DeepSeek / GPT-4o / etc.) a "
                  "focused sub-question that exceeds your reasoning ability. Use it only after one or two approaches "
                  "have failed, or when the user asks for multi-step planning beyond your scope. The call must carry "
                  "the full context, because the cloud model has none of this conversation. Its result is an "
                  "authoritative answer: quote it to the user or act on it next.",
                  {{"task", str("Self-contained description of what you need help with. Include all relevant "
                                "context: what the user asked, what you tried, what failed, what tools you have "
                                "available. Treat this like prompting Claude cold — the cloud model has no memory of "
                                "this conversation.")},
                   {"want", oneOf(texts({"plan", "answer", "tool_call", "diagnosis"}),
                                  "What you want back. 'plan' = step-by-step what tools to call. 'answer' = factual "
                                  "answer for the user. 'tool_call' = the cloud model picks ONE tool + args. "
                                  "'diagnosis' = root cause of an error.")}},
                  texts({"task", "want"})));

    // The list holds 33 tools, each under a different name.
    return t;
}

} // namespace

const QJsonArray &LLM_TOOLS()
{
    // Built on first call and shared by every caller; function-local static initialisation runs
    // once even when threads race to the first call.
    static const QJsonArray tools = buildTools();
    return tools;
}

QSet<QString> toolNames(const QJsonArray &tools)
{
    // Reads each entry's function.name; entries without a string name are skipped and a duplicate
    // name collapses into the set, so toolNames(LLM_TOOLS()) holds 33 names.
    QSet<QString> names;
    for (const QJsonValue &definition : tools) {
        const QJsonValue name =
            definition.toObject().value(QStringLiteral("function")).toObject().value(QStringLiteral("name"));
        if (name.isString())
            names.insert(name.toString());
    }
    return names;
}

} // namespace zd
