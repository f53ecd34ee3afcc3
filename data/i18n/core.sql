-- Texts of the core routines and the thread manager's wait screen.
INSERT OR REPLACE INTO [all] ([name], [FA], [EN]) VALUES
('rial', 'ریال', 'Rials'),
-- The title phrase of a transaction type that has none: an empty title.
('null', '', ''),
('dar hale jost o jooye anten', 'در حال جستجوی آنتن', 'Searching for network'),
('search sim1', 'جستجوی سیم کارت 1', 'Searching SIM 1'),
('search sim2', 'جستجوی سیم کارت 2', 'Searching SIM 2'),
('dar hale rah andazi shabake', 'در حال راه اندازی شبکه', 'Starting the network'),
('dar hale bargharari ertebat', 'در حال برقراری ارتباط', 'Connecting'),
('dar hale ersal etelaat', 'در حال ارسال اطلاعات', 'Sending data'),
('dar hale daryaft etelaat', 'در حال دریافت اطلاعات', 'Receiving data'),
('dar hale etesal be wifi', 'در حال اتصال به وای فای', 'Connecting to Wi-Fi');
