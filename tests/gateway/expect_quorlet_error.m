function expect_quorlet_error(expected, varargin)
  % Calls quorlet with the arguments and requires an error whose text is
  % `expected` (the interpreter may put the function's name in front).
  try
    quorlet(varargin{:});
  catch err
    ok = strcmp(err.message, expected) || strcmp(err.message, ['quorlet: ' expected]);
    assert(ok, 'message "%s", expected "%s"', err.message, expected);
    return;
  end
  error('quorlet raised no error; expected "%s"', expected);
end
