# Fixture of the layer check: rules naming a folder and a file this project does not have.
layer_rule(interfaces
  FOLDERS infrastructure/metrics server
  FILES domain/user/no_such_port.hpp)
