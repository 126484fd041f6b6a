function quorlet_test_help()
  % The help file beside the module: `help quorlet` prints its text while
  % the name still calls the module, and every message the module raises is
  % one the help lists.
  module = which('quorlet');
  [dir, ~, ext] = fileparts(module);
  assert(strcmp(ext, '.mex'), 'quorlet resolves to %s, not the module', module);
  assert(exist(fullfile(dir, 'quorlet.m'), 'file') == 2, 'no quorlet.m beside %s', module);

  text = evalc('help quorlet');
  calls = {'D = quorlet(A, B, field)', 'D = quorlet(A, B, field, algorithm)', ...
           'D = quorlet(A, B, field, algorithm, patch_w)', 'quorlet called with < 3 input arguments'};
  for i = 1:numel(calls)
    assert(~isempty(strfind(text, calls{i})), 'help quorlet lacks "%s":\n%s', calls{i}, text);
  end

  % The listed messages: the lines indented by five spaces after "Errors",
  % with each <...> standing for an integer.
  lines = strsplit(text, "\n");
  first = find(strcmp(strtrim(lines), 'Errors'), 1);
  assert(~isempty(first), 'help quorlet has no Errors section');
  listed = {};
  for i = first + 1:numel(lines)
    if numel(lines{i}) > 5 && all(lines{i}(1:5) == ' ') && lines{i}(6) ~= ' '
      pattern = regexprep(lines{i}(6:end), '([\\\^\$\.\|\?\*\+\(\)\[\]\{\}])', '\\$1');
      listed{end + 1} = ['^' regexprep(pattern, '<[a-z_]+>', '-?\\d+') '$'];
    end
  end
  assert(numel(listed) >= 10, 'only %d messages listed', numel(listed));

  A = uint8(floor(rand(10, 10, 3) * 256));
  B = uint8(floor(rand(12, 12, 3) * 256));
  f = zeros(10, 10, 2, 'int32');
  bad = {
    {A, B};
    {A(:, :, 1), B, f};
    {cat(3, A, A(:, :, 1)), B, f};
    {int16(A), B, f};
    {A, B, f, 'CPU'};
    {A, B, f, 'fullrand'};
    {A, B, f, 8};
    {A, B, f(:, :, 1)};
    {A, B, zeros(10, 10, 2, 2, 'int32')};
    {A, B, double(f)};
    {A, B, zeros(10, 10, 0, 'int32')};
    {A, B, f, [], 0};
    {A, B, f, [], 33};
    {A, B, f, [], '7'};
    {A, B, f(1:3, :, :)};
    {A, B(1:6, :, :), f};
    {A, zeros(7, 4103, 3, 'uint8'), f};
    {A, zeros(524295, 7, 3, 'uint8'), f};
  };
  for i = 1:numel(bad)
    message = '';
    try
      quorlet(bad{i}{:});
    catch err
      message = regexprep(err.message, '^quorlet: ', '');
    end
    assert(~isempty(message), 'bad call %d raised no error', i);
    matched = any(cellfun(@(p) ~isempty(regexp(message, p, 'once')), listed));
    assert(matched, 'the message "%s" is not listed in help quorlet', message);
  end

  % The name still calls the module.
  f(:, :, 1) = 2;
  f(:, :, 2) = 1;
  D = quorlet(A, B, f, 'cpu', 5);
  assert(isa(D, 'int32') && isequal(size(D), [10 10]), 'result class or size');
  assert(isequal(D, ref_patch_distances(double(A), double(B), f, 5)), 'distances of the call');
  printf('quorlet_test_help: passed (%d listed messages, %d bad calls)\n', numel(listed), numel(bad));
end
