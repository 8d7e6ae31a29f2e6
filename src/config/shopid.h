#pragma once

#include <QString>

// The configuration variable of the shop's own random value.
inline constexpr char shopIdName[] = "ShopId";

// The shop's own random value, the same on every till of the shop: a shop-wide default row
// `ShopId` (host 0) of the configuration store (ConfigQuery::sharedString). The first till that
// asks makes it; a till that asks at the same moment keeps the row that went in first, since
// both read back what the store holds. Empty when the store cannot be reached. The staged
// rollouts place the shop by it and the run's report names the shop by its hash.
QString shopId();
