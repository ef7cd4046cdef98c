namespace fontfile {}  // everything is constexpr in the headers
