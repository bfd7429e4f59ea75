-- The guides link to each other as Markdown files in the repository; in the package
-- they are HTML pages side by side.
function Link(link)
  link.target = link.target:gsub("^([^#:/]+)%.md(#?)", "%1.html%2")
  return link
end
