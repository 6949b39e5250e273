#pragma once
// The one way services reach stored data: the operations declared as records (domain/storage/),
// run through the Store it is.
#include "domain/storage/store.hpp"

namespace velkora::domain {

class RepositoryProvider : public storage::Store {
public:
    using Store::Store;
};

}  // namespace velkora::domain
