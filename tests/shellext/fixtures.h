#pragma once

#include <string>

// The committed recordings (tests/fixtures/shellext, made by make_fixtures.py).
inline std::string shellextFixture(const std::string& name) {
    return std::string(TALVO_FIXTURES) + "/shellext/" + name;
}
