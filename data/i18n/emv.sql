-- Texts of the contactless card programme's step: the prompt for the card
-- or phone, the closing message and what it adds when the card was not read. The prompt's titles are the types'
-- phrases of the financial texts.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('mobile ra nazdik konid', 'موبایل را نزدیک کنید', 'Bring the phone close'),
('mobile ra dor konid', 'موبایل را دور کنید', 'Take the phone away'),
('kart khande nashod', 'کارت خوانده نشد', 'The card could not be read');
