#include "app/MacroRegistration.h"

#include "etsy/EtsyDraftMacro.h"
#include "listings/aliexpress/AeBulkUploadPublishMacro.h"
#include "listings/aliexpress/AeTemplatesSyncMacro.h"
#include "listings/aliexpress/Task5AliexpressExcelGenMacro.h"
#include "listings/amazon/Task1AmazonExcelGenMacro.h"
#include "listings/ebay/EbayImportMacro.h"
#include "listings/ebay/Task1EbayCSVGenMacro.h"
#include "pipeline/CacheInvalidateMacro.h"
#include "pipeline/CredentialsRecheckMacro.h"
#include "pipeline/DbSchemaFixMacro.h"
#include "pipeline/PipelineResumeMacro.h"
#include "pipeline/RunBrandSafePipelineMacro.h"
#include "sourcing/SyncBrandsMacro.h"
#include "sourcing/Task1BBrandPrefilterMacro.h"
#include "sourcing/Task3ImageCheckMacro.h"
#include "sourcing/Task4TranslateMacro.h"
#include "sourcing/Task5AeEnrichMacro.h"
#include "sourcing/Task8BAutoVerifyMacro.h"
#include "tasks/TaskRegistry.h"

namespace zd {

void registerAllMacros(TaskRegistry &registry)
{
    // One line per macro, in this order (the order matters only for the start-up log):
    // task4-translate, task5-ae-enrich, sync-brands, task1b-brand-prefilter,
    // task8b-auto-verify, task3-image-check, ebay-csv-gen, ebay-import, etsy-import,
    // etsy-optimize, etsy-draft, amazon-excel-gen, aliexpress-excel-gen, ae-templates-sync,
    // ae-bulk-upload-publish, db-schema-fix, pipeline-resume, credentials-recheck,
    // cache-invalidate, run-brand-safe-pipeline.
    // Add each as registry.registerMacro<SomeMacro>(); at its place in that order.
    registry.registerMacro<Task4TranslateMacro>();
    registry.registerMacro<Task5AeEnrichMacro>();
    registry.registerMacro<SyncBrandsMacro>();
    registry.registerMacro<Task1BBrandPrefilterMacro>();
    registry.registerMacro<Task8BAutoVerifyMacro>();
    registry.registerMacro<Task3ImageCheckMacro>();
    registry.registerMacro<Task1EbayCSVGenMacro>();
    registry.registerMacro<EbayImportMacro>();
    registry.registerMacro<EtsyDraftMacro>();
    registry.registerMacro<Task1AmazonExcelGenMacro>();
    registry.registerMacro<Task5AliexpressExcelGenMacro>();
    registry.registerMacro<AeTemplatesSyncMacro>();
    registry.registerMacro<AeBulkUploadPublishMacro>();
    registry.registerMacro<DbSchemaFixMacro>();
    registry.registerMacro<PipelineResumeMacro>();
    registry.registerMacro<CredentialsRecheckMacro>();
    registry.registerMacro<CacheInvalidateMacro>();
    registry.registerMacro<RunBrandSafePipelineMacro>();
}

} // namespace zd
