#include "views/sviewoperations.h"

#include "views/sdevicesection.h"
#include "views/slooplist.h"
#include "views/sresourceview.h"

void SViewOperations::copyListToDevice(stLoopListCopyRequest& request, QString& currentName, QString& error)
{
    if (SResourceView* view = SResourceView::existing(); view && view->deviceSection())
        view->deviceSection()->copyLoopList(request.records, request.modelName, request.internal, error, &currentName);
}

bool SViewOperations::writeToDevice(stLoopsWriteRequest& request, QString& error)
{
    // Writing single loops belongs to the content view's transfers.
    Q_UNUSED(request);
    Q_UNUSED(error);
    return false;
}

QString SViewOperations::writeRequestName(const stLoopsWriteRequest& request)
{
    Q_UNUSED(request);
    return QString();
}

bool SViewOperations::createLoopListWithRecords(stLoopListCreateRequest& request)
{
    SResourceView* view = SResourceView::existing();
    request.created = view ? view->createLoopListWithRecords(request.loopList, request.records) : nullptr;
    return request.created != nullptr;
}

void SViewOperations::updateDBWithDeviceLoops(const stDeviceData& device, bool internal)
{
    if (SResourceView* view = SResourceView::existing(); view && view->deviceSection())
        view->deviceSection()->mirror(device, internal);
}

void SViewOperations::applySynchronization(stSynchronizationTable& table)
{
    // The synchronisation dialog applies its tables itself once it exists.
    Q_UNUSED(table);
}

int SViewOperations::multiply(stMultiplyRequest& request)
{
    Q_UNUSED(request);
    return 0;
}
