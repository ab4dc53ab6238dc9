#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zd {

// The five tabs of the pipeline-settings screen, in their order. A tab's identity is its title.
enum class PipelineTab { Pricing, Categories, Brands, Platforms, TaskDefaults };

const std::array<PipelineTab, 5> &pipelineTabs();
// The title, which is also the heading of the tab's page.
const QString &pipelineTabTitle(PipelineTab tab);
// The line under the heading.
const QString &pipelineTabDescription(PipelineTab tab);
// The tab with this title; nothing for any other text.
std::optional<PipelineTab> pipelineTabFromTitle(const QString &title);

} // namespace zd
