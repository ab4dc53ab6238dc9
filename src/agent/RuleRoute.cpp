/*
 * Answers a turn that the rule router matched, without the agent loop. kindOf reads the match's
 * action for its progress text, telemetry kind, summary kind and time limit. startRuleRoute
 * creates a RuleRouteRun on the GUI thread, which writes the progress text, runs runRuleMacro on a
 * worker and races it against a single-shot timer. Whichever calls settle first decides the turn:
 * a direct answer or an error ends it at once, while raw data goes to a second worker that
 * summarises it and posts the text and the ending back through the ThreadRelay. The run deletes
 * itself through finish().
 */
#include "agent/RuleRoute.h"

#include "agent/ChatController.h"
#include "agent/ConversationStore.h"
#include "agent/DirectCounts.h"
#include "agent/TabMemory.h"
#include "agent/TurnContext.h"
#include "bridge/InChromeClient.h"
#include "core/Error.h"
#include "core/ThreadRelay.h"
#include "core/WhenReady.h"
#include "core/catalog/CatalogService.h"
#include "tasks/TaskRegistry.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace zd {

namespace {

// The prefix of a macro text that is already the final answer; settle strips it, writes the rest
// as it is and skips the summariser.
const QString kDirectAnswer = QStringLiteral("DIRECT_ANSWER:");

// What a match's case fixes for its route.
struct Kind {
    // start() uses progressZh only when the language is exactly "zh"; every other language gets
    // progressEn.
    const char *progressZh;
    const char *progressEn;
    Telemetry::MatchKind matched; // a task run is recorded under postListings
    SummaryKind summary;
    // Makes start() use services.taskLimit instead of services.limit.
    bool isTaskRun = false;
};

// One operator() per alternative of the match's action; std::visit does not compile if an
// alternative has no case here.
Kind kindOf(const ZadodeduvMacroMatch &match)
{
    using M = ZadodeduvMacroMatch;
    using MK = Telemetry::MatchKind;
    struct Visitor {
        Kind operator()(const M::PlatformGo &) const
        {
            return {"思考中…（正在打开浏览器页面）", "Thinking… (opening the browser page)", MK::PlatformGo,
                    SummaryKind::pageSnapshot};
        }
        Kind operator()(const M::DatabaseCount &) const
        {
            return {"思考中…（正在查询数据库）", "Thinking… (querying the database)", MK::DatabaseCount,
                    SummaryKind::databaseResult};
        }
        Kind operator()(const M::PostListings &) const
        {
            return {"思考中…（正在生成并上传商品列表）", "Thinking… (generating and uploading the listing)",
                    MK::PostListings, SummaryKind::workflowReport};
        }
        // runRuleMacro always prefixes a static answer with kDirectAnswer, so settle never passes
        // it to the summariser and its summary kind goes unused.
        Kind operator()(const M::StaticAnswer &) const
        {
            return {"思考中…", "Thinking…", MK::StaticAnswer, SummaryKind::databaseResult};
        }
        Kind operator()(const M::RunTask &) const
        {
            return {"思考中…（正在执行任务）", "Thinking… (running the task)", MK::PostListings,
                    SummaryKind::workflowReport, true};
        }
        Kind operator()(const M::CatalogCount &) const
        {
            return {"思考中…（正在查询商品目录）", "Thinking… (querying the catalog)", MK::CatalogCount,
                    SummaryKind::databaseResult};
        }
    };
    return std::visit(Visitor{}, match.action);
}

// The health is refreshed first so the connection check reads a current state. A missing extension
// gives an "Error:" text with the last diagnostic, which settle records as the turn's error.
// Otherwise the platform's result goes on as raw data for the summariser.
QString platformGo(const ZadodeduvMacroMatch::PlatformGo &go, std::optional<qint64> tabId,
                   const RuleRouteServices &services, std::stop_token stop)
{
    InChromeClient &chrome = *services.posting.chrome;
    chrome.refreshHealth(stop);
    if (!chrome.isExtensionConnected())
        return QStringLiteral("Error: Zadodeduv in Chrome 扩展未连接。请先在 Chrome 中安装并启用扩展。\n诊断: ") +
               chrome.lastHealthDiagnostic();
    return PlatformKnowledge::run(go.platform, go.task, chrome, tabId, stop, services.posting.pageOptions).result;
}

// An unregistered task or a failed run still comes back as a direct answer, so the turn ends
// without an error field. Cancelled is rethrown so the worker in start() can turn it into nullopt.
QString runTask(const QString &name, const RuleRouteServices &services, std::stop_token stop)
{
    const std::shared_ptr<const TaskMacro> macro = services.registry->get(name);
    if (!macro)
        return kDirectAnswer + QStringLiteral("任务 ") + name +
               QStringLiteral(" 未注册。请更新 Zadodeduv 到最新版本。");
    try {
        // The task gets no arguments and no progress callback; only its summary reaches the chat.
        return kDirectAnswer + macro->run(QVariantMap(), TaskProgressFn(), stop).summary;
    } catch (const Cancelled &) {
        throw;
    } catch (const std::exception &e) {
        return kDirectAnswer + QStringLiteral("任务 ") + name + QStringLiteral(" 执行失败：") + userText(e);
    }
}

// One route: the race of a macro against its time limit, then the answer. Lives on the GUI
// thread as a child of the chat, so it goes with it; deletes itself when the turn is done.
class RuleRouteRun : public QObject {
public:
    // kind_ is computed from match_, which is declared and therefore initialised before it. The
    // relay wraps this object so that workers can post calls back to it.
    RuleRouteRun(ChatController &chat, TurnContext turn, QString lang, ZadodeduvMacroMatch match,
                 RuleRouteServices services)
        : QObject(&chat), chat_(chat), turn_(std::move(turn)), lang_(std::move(lang)), match_(std::move(match)),
          kind_(kindOf(match_)), services_(std::move(services)),
          relay_(std::make_shared<ThreadRelay<RuleRouteRun>>(this))
    {
    }

    // Detaches the relay that the summariser's worker holds, then requests the stop that the macro
    // and summariser workers see through their tokens.
    ~RuleRouteRun() override
    {
        relay_->detach();
        stop_.request_stop();
    }

    void start()
    {
        chat_.writeTurnMessage(turn_,
                               QString::fromUtf8(lang_ == QLatin1String("zh") ? kind_.progressZh : kind_.progressEn));
        // The tab is looked up here on the GUI thread and handed to the worker by value.
        const std::optional<qint64> tab = chat_.tabs().tab(turn_.pinnedConversationId);
        // The worker gets copies of the match, language and services, not this object, which may
        // be deleted before the worker returns.
        QFuture<std::optional<QString>> macro =
            QtConcurrent::run([match = match_, lang = lang_, tab, services = services_,
                               stop = stop_.get_token()]() -> std::optional<QString> {
                try {
                    return runRuleMacro(match, lang, tab, services, stop);
                } catch (const Cancelled &) {
                    return std::nullopt; // stopped at the time limit: its result was dropped anyway
                } catch (const std::exception &e) {
                    // Any other exception becomes an "Error:" text, which settle writes as the
                    // turn's error.
                    return QStringLiteral("Error: ") + userText(e);
                }
            });
        // A nullopt result comes only from a cancelled macro, and the time-out's settle has
        // already ended that turn, so it is ignored.
        whenReady(macro, this, [this](const std::optional<QString> &result) {
            if (result)
                settle(*result);
        });

        // With the defaults, a task run is allowed 360000 ms (6 minutes) and every other match
        // 60000 ms (1 minute).
        const std::chrono::milliseconds limit = kind_.isTaskRun ? services_.taskLimit : services_.limit;
        // A coarse timer this long is rounded to whole seconds and may fire early; the limit may not.
        deadline_.setTimerType(Qt::PreciseTimer);
        deadline_.setSingleShot(true);
        deadline_.setInterval(limit);
        connect(&deadline_, &QTimer::timeout, this, [this, limit] {
            // Stops the macro before settling, so a worker that is waiting gives up. Its Cancelled
            // then becomes nullopt and is ignored.
            stop_.request_stop();
            // The limit is shown in whole seconds, rounded up: 60000 ms shows 60, and 1500 ms
            // would show 2.
            settle(
                QStringLiteral("Error: 操作超时（") +
                QString::number(std::chrono::ceil<std::chrono::seconds>(limit).count()) +
                QStringLiteral(" 秒）。可能是 Chrome 标签页未响应，或 zadodeduv-in-chrome 守护进程卡住。请刷新 Chrome "
                               "标签页或重启 Zadodeduv。"));
        });
        deadline_.start();
    }

private:
    // The fields every ending shares; each caller adds the answer text, the error or the rounds.
    TurnOutcome outcome() const
    {
        TurnOutcome outcome;
        outcome.matched = kind_.matched;
        outcome.routeLabel = match_.kindLabel();
        return outcome;
    }

    // The first result of the race; later ones are dropped.
    void settle(const QString &result)
    {
        // Both the macro's result and the time-out may arrive; only the first one counts.
        if (settled_)
            return;
        settled_ = true;
        // Without this, a later time-out would still request a stop and cancel the summariser
        // started below.
        deadline_.stop();
        // A newer turn has started, so nothing is written and this turn is not ended here.
        if (!chat_.isCurrent(turn_))
            return finish();

        TurnOutcome ending = outcome();
        if (result.startsWith(kDirectAnswer)) {
            // For example, "DIRECT_ANSWER: 42 rows" becomes "42 rows" once the prefix is cut and
            // the text trimmed.
            const QString answer = result.mid(kDirectAnswer.size()).trimmed();
            chat_.writeTurnMessage(turn_, answer);
            ending.directAnswer = true;
            ending.responseText = answer;
            chat_.endTurn(turn_, ending);
            return finish();
        }
        // This catches the errors from platformGo, from the worker's catch and from the time-out.
        if (result.startsWith(QLatin1String("Error:"))) {
            chat_.writeTurnMessage(turn_, result);
            ending.responseText = result;
            ending.error = result;
            chat_.endTurn(turn_, ending);
            return finish();
        }
        // The progress text is replaced by an empty message before the summariser's text arrives.
        chat_.writeTurnMessage(turn_, QString());
        summarise(result);
    }

    // The worker holds copies and the relay, never this object. Each piece of text and the ending
    // are posted back through the relay and run on the GUI thread.
    void summarise(const QString &result)
    {
        (void)QtConcurrent::run([relay = relay_, prompt = turn_.prompt, result, kind = kind_.summary,
                                 options = services_.summariser, stop = stop_.get_token()] {
            try {
                summarizeMacroResult(
                    prompt, result, kind,
                    [&relay](const QString &content) {
                        relay->post([content](RuleRouteRun &run) { run.showSummary(content); });
                    },
                    options, stop);
            } catch (const Cancelled &) {
                return; // the chat is going away
            } catch (const std::exception &) {
                // What the summariser did not write stays; the turn still ends.
            }
            // Reached after success and after any exception other than Cancelled, so the turn ends
            // even when the summary failed part-way.
            relay->post([](RuleRouteRun &run) { run.endSummary(); });
        });
    }

    void showSummary(const QString &content)
    {
        if (chat_.isCurrent(turn_))
            chat_.writeTurnMessage(turn_, content);
    }

    // The response text is read back from the stored message because the summary arrived in
    // pieces; llmRounds counts the one summariser call.
    void endSummary()
    {
        if (chat_.isCurrent(turn_)) {
            TurnOutcome ending = outcome();
            ending.llmRounds = 1;
            ending.responseText =
                chat_.conversations().messageContent(turn_.pinnedConversationId, turn_.turnId).value_or(QString());
            chat_.endTurn(turn_, ending);
        }
        finish();
    }

    // deleteLater rather than delete, because finish is called from inside this object's own
    // methods and from the relay's posted calls.
    void finish() { deleteLater(); }

    ChatController &chat_;
    const TurnContext turn_;
    const QString lang_;
    const ZadodeduvMacroMatch match_;
    const Kind kind_;
    const RuleRouteServices services_;
    std::stop_source stop_;
    // The timeout lambda captures this, so the timer must not outlive the object; as a member, it
    // is destroyed with it.
    QTimer deadline_;
    bool settled_ = false;
    // Shared with the summariser's worker, which may outlive this object.
    std::shared_ptr<ThreadRelay<RuleRouteRun>> relay_;
};

} // namespace

// Fills only posting, registry and catalog; the summariser options and both limits keep their
// defaults.
RuleRouteServices RuleRouteServices::standard()
{
    RuleRouteServices services;
    services.posting = PostListingsServices::standard();
    services.registry = &TaskRegistry::shared();
    services.catalog = &CatalogService::shared();
    return services;
}

// Each case returns one text in the header's contract; a static answer gets its kDirectAnswer
// prefix here.
QString runRuleMacro(const ZadodeduvMacroMatch &match, const QString &lang, std::optional<qint64> tabId,
                     const RuleRouteServices &services, std::stop_token stop)
{
    using M = ZadodeduvMacroMatch;
    struct Visitor {
        const QString &lang;
        std::optional<qint64> tabId;
        const RuleRouteServices &services;
        std::stop_token stop;

        QString operator()(const M::PlatformGo &go) const { return platformGo(go, tabId, services, stop); }
        QString operator()(const M::DatabaseCount &count) const
        {
            return runDatabaseCountMacro(count.label, count.sql, services.posting.query);
        }
        QString operator()(const M::PostListings &post) const
        {
            return runPostListingsMacro(post, tabId, services.posting, stop);
        }
        QString operator()(const M::StaticAnswer &fixed) const { return kDirectAnswer + fixed.text; }
        QString operator()(const M::RunTask &run) const { return runTask(run.taskName, services, stop); }
        // Dereferences services.catalog, so a RuleRouteServices used for catalog matches needs it
        // set, as standard() does.
        QString operator()(const M::CatalogCount &) const { return runCatalogCountMacro(lang, *services.catalog); }
    };
    return std::visit(Visitor{lang, tabId, services, stop}, match.action);
}

// The constructor parents the run to the chat; the run then deletes itself when its turn is done.
void startRuleRoute(ChatController &chat, const TurnContext &turn, const QString &lang,
                    const ZadodeduvMacroMatch &match, RuleRouteServices services)
{
    (new RuleRouteRun(chat, turn, lang, match, std::move(services)))->start();
}

// services() is called at each matched turn, not once, so every route gets the services of that
// moment. An unmatched prompt returns false without starting anything.
TurnRules ruleBasedTurnRules(std::function<RuleRouteServices()> services)
{
    TurnRules rules;
    rules.repair = recoverMojibakedUTF8;
    rules.startRuleRoute = [services = std::move(services)](ChatController &chat, const TurnContext &turn,
                                                            const QString &lang) {
        const std::optional<ZadodeduvMacroMatch> match = zadodeduvMiniMacroMatch(turn.prompt, lang);
        if (!match)
            return false;
        startRuleRoute(chat, turn, lang, *match, services());
        return true;
    };
    return rules;
}

} // namespace zd
