/*
 * Holds the pipeline screen's own fixed texts as one table indexed by PipelineText. The table is
 * filled once on first use, and a PipelineText value is turned into an index by its enum position.
 * The strings must therefore stay in exactly the enum's order: adding or removing a text means
 * changing both lists at the same position.
 */
#include "gui/pipeline/PipelineTexts.h"

namespace zd {

// Both lists have 31 entries; a text added to only one of them shifts every later lookup onto the
// wrong string.
const std::vector<QString> &pipelineTexts()
{
    // In the order of PipelineText.
    static const std::vector<QString> texts{
        QStringLiteral("定价规则"),
        QStringLiteral("类目管理"),
        QStringLiteral("品牌管理"),
        QStringLiteral("平台设置"),
        QStringLiteral("任务默认值"),
        QStringLiteral("设置各平台的价格倍率（售价 = 采购价 × 倍率）"),
        QStringLiteral("选择要采集的产品类目"),
        QStringLiteral("添加额外的屏蔽品牌（与全局品牌库合并）"),
        QStringLiteral("启用或禁用目标销售平台"),
        QStringLiteral("设置各任务的默认参数（运行时可覆盖）"),
        QStringLiteral("价格倍率"),
        QStringLiteral("价格范围 (USD)"),
        QStringLiteral("最低"),
        QStringLiteral("最高"),
        QStringLiteral("2.0"),
        QStringLiteral("5.0"),
        QStringLiteral("500.0"),
        QStringLiteral("×"),
        QStringLiteral("AliExpress"),
        QStringLiteral("eBay"),
        QStringLiteral("Etsy"),
        QStringLiteral("Amazon"),
        QStringLiteral("AliExpress — 速卖通"),
        QStringLiteral("搜索类目..."),
        QStringLiteral("品牌安全"),
        QStringLiteral("输入品牌名..."),
        QStringLiteral("添加"),
        QStringLiteral("暂无自定义屏蔽品牌"),
        QStringLiteral("即将推出..."),
        QStringLiteral("保存"),
        QStringLiteral("已保存"),
    };
    return texts;
}

const QString &pipelineText(PipelineText text)
{
    // std::vector::at throws std::out_of_range for an index past the table's end instead of
    // reading beyond it.
    return pipelineTexts().at(static_cast<size_t>(text));
}

} // namespace zd
