#pragma once

// The helpers a phone-document test needs together: the DOCX builder, the template-library
// helpers (python-docx oracle, minimal templates) and the phone-link fixture.
#include "common/bien_ban_support.h"
#include "common/docx_builder.h"
#include "common/lan_test_support.h"
