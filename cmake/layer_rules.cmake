# The layering that check_layers.cmake holds the sources to. One layer_rule per layer folder:
#   FOLDERS  folders of this project the layer must not include from (each must exist)
#   FILES    single headers of this project it must not include (each must exist)
#   HEADERS  outside headers it must not include, by the start of their include path
# The layers depend downwards only (shared <- domain <- application <- infrastructure/interfaces
# <- server). The interfaces reach storage only through the operation records of domain/storage
# run on the Store that src/server/ wires in (never its SQL, nor the older repository folder),
# password hashing and the Prometheus recorder's installation (server/metrics_recorder) only
# through what src/server/ wires in; the
# metrics registry itself is shared/metrics, open to every layer. Token and API-key checks are
# the REST layer's own. The domain sees neither Asio nor JSON: the transport ports are the
# application's, and the repositories' awaitable result type comes from shared/async.
layer_rule(shared
  FOLDERS domain application infrastructure interfaces server config apps desktop)
layer_rule(domain
  FOLDERS application infrastructure interfaces server config apps desktop
  HEADERS SQLiteCpp/ sqlite3 boost/asio boost/beast nlohmann/ gtk/)
layer_rule(application
  FOLDERS infrastructure interfaces server apps desktop
  HEADERS SQLiteCpp/ sqlite3)
layer_rule(interfaces
  FOLDERS infrastructure/database domain/repositories server apps desktop
  FILES infrastructure/crypto/password.hpp
  HEADERS SQLiteCpp/ sqlite3 crypt.h)
layer_rule(infrastructure
  FOLDERS interfaces server apps desktop)
