# The component tests on Windows, under Wine (tests/windows/run-gtest.sh):
# the component reached as an application reaches it, through the C++
# projection. Cipher objects come from the platform's activation of the
# registered class (Support.cpp), the two entry points from the DLL loaded by
# the path the registration names.
string(REPLACE "/" "\\\\" sorvane_dll_path "Z:${PROJECT_BINARY_DIR}/bin/libsorvane.dll")

add_executable(component_tests
  ActivationTest.cpp
  FailureTest.cpp
  FullRunTest.cpp
  ObjectStateTest.cpp
  UnloadTest.cpp
  Support.cpp)
target_compile_definitions(component_tests PRIVATE "SORVANE_LIBRARY_PATH=\"${sorvane_dll_path}\"")
target_link_libraries(component_tests PRIVATE ombrel_projection sorvane_tablegen GTest::gtest_main sorvane_warnings)
add_dependencies(component_tests sorvane)
sorvane_discover_tests_on_every_path(component_tests)

# Every row of both translation tables, over use cases that throw what each
# row needs, with the runtime over the platform.
add_executable(component_boundary_tests TranslationTest.cpp)
target_link_libraries(component_boundary_tests PRIVATE sorvane_boundary ombrel_projection GTest::gtest_main
  sorvane_warnings)
add_test(NAME component_boundary_tests COMMAND ${SORVANE_WINE_RUNNER} $<TARGET_FILE:component_boundary_tests>)
