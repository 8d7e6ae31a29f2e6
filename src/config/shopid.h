#pragma once

#include <QString>

// The shop's own random value, the same on every till of the shop: a shop-wide default row
// `ShopId` (host 0) of the configuration store. The first till that asks makes it; a till that
// asks at the same moment keeps the row that went in first, since both read back what the
// store holds. Empty when the store cannot be reached.
QString shopId();
