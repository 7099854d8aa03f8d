// Whether Windows is Wine here: some of Windows' behaviour it cannot show, and a test that needs it
// skips with the reason.
#pragma once

namespace orlune::test {

bool under_wine();

}  // namespace orlune::test
